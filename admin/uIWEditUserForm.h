// The user edit page's unit: for now the user event type that the administration subsystem
// reports user additions, edits and removals with.
#pragma once

#include <functional>
#include <string>

class TObject;

// Sender is the object that raises the event; UserName the user it concerns.
using TvexUserEvent = std::function<void(TObject* Sender, std::string UserName)>;
