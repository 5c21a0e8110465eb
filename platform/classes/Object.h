// SPDX-License-Identifier: Apache-2.0
// TObject and TPersistent, the roots of the class library, and the macro that gives a class its
// run-time type information.
#pragma once

#include <string>

struct TClassInfo;

// Put KALVO_CLASS(Self, Parent) at the top of every class body that derives from TObject, and
// KALVO_PUBLISH(Self) { ... } in its source file (see Publish.h). The macro leaves the access at
// public.
#define KALVO_CLASS(Self, Parent)             \
 public:                                      \
  using inherited = Parent;                   \
  static const TClassInfo& StaticClassInfo(); \
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }

  // The class's registered name ("TIWButton").
  const std::string& ClassName() const;
  // True when this object's class is `info` or derives from it.
  bool InheritsFrom(const TClassInfo& info) const;
};

// An object whose published properties can be streamed and copied.
class TPersistent : public TObject {
  KALVO_CLASS(TPersistent, TObject)

  // Copies Source into this object. The base raises EConvertError
  // "Cannot assign a <Source class> to a <this class>" unless Source is nullptr-free and
  // Source->AssignTo(this) handles it.
  virtual void Assign(const TPersistent* Source);
  // The object that owns this one for naming purposes (a collection's owner, a sub-object's owner).
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  virtual void AssignTo(TPersistent* Dest) const;
};
