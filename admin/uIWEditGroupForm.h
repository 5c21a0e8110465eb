// The group edit page's unit: for now the group event type that the administration subsystem
// reports group additions, edits and removals with.
#pragma once

#include <functional>
#include <string>

class TObject;

// Sender is the object that raises the event; GroupName the group it concerns.
using TvexGroupEvent = std::function<void(TObject* Sender, std::string GroupName)>;
