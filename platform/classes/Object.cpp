// SPDX-License-Identifier: Apache-2.0
// TObject's hand-made class information (the root has no parent) and TPersistent's copy protocol.
#include <kalvo/platform/classes/Object.h>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Rtti.h>

const TClassInfo& TObject::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo i;
    i.Name = "TObject";
    return i;
  }();
  static const bool registered = (TClassRegistry::Register(&info), true);
  (void)registered;
  return info;
}

const std::string& TObject::ClassName() const { return ClassInfo().Name; }

bool TObject::InheritsFrom(const TClassInfo& info) const { return ClassInfo().InheritsFrom(info); }

KALVO_PUBLISH(TPersistent) {}

void TPersistent::Assign(const TPersistent* Source) {
  if (!Source) throw EConvertError("Cannot assign a nil to a " + ClassName());
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + Dest->ClassName());
}
