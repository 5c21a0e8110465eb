// SPDX-License-Identifier: Apache-2.0
// Run-time type information: the registry of classes by name, and per class its published
// properties, fields and methods, looked up by name and read or written as text or as value.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Object.h>

class TComponent;

enum class TTypeKind {
  tkInteger,      // any integral type but bool; also TColor
  tkFloat,        // double (TDateTime included)
  tkString,       // std::string
  tkBoolean,      // bool
  tkEnumeration,  // an enum with names (KALVO_ENUM)
  tkSet,          // TSet<E> of an enum with names
  tkClass,        // a sub-object owned by the instance (TFont, TStringList, a collection)
  tkComponent,    // a reference to another component, streamed by name
  tkMethod,       // an event (std::function), streamed as the name of a published method
};

// One published property. Accessors that do not apply to a kind are empty.
struct TPropInfo {
  std::string Name;
  TTypeKind Kind{};
  std::string TypeName;                // "Boolean", "Integer", "string", "TColor", "TFont", ...
  std::vector<std::string> EnumNames;  // enumeration and set: element names by ordinal
  std::optional<std::string> Default;  // declared default as text; empty: always stored
  // tkClass and tkComponent: the declared class (a function, so a class may refer to itself).
  const TClassInfo& (*ObjectClass)() = nullptr;
  std::type_index EventType = typeid(void);  // tkMethod: the std::function type

  // Text form: integer, float, string, Boolean ("True"/"False"), enumeration (its name), set
  // ("[a,b]"), component (its Name, empty for none). SetText raises EConvertError on bad text.
  std::function<std::string(const TObject*)> GetText;
  std::function<void(TObject*, const std::string&)> SetText;
  // tkClass and tkComponent.
  std::function<TObject*(const TObject*)> GetObject;
  std::function<void(TObject*, TObject*)> SetObject;  // tkComponent; EInvalidCast on a wrong class
  // tkMethod: `handler` holds a std::function of EventType (an empty std::any clears the event).
  std::function<void(TObject*, const std::any& handler)> SetMethod;
  std::function<bool(const TObject*)> IsMethodAssigned;

  bool IsReadOnly() const { return !SetText && !SetObject && !SetMethod; }
};

// A published field: a pointer member that a form file binds to the component of the same name.
struct TFieldInfo {
  std::string Name;
  const TClassInfo& (*FieldClass)() = nullptr;
  // Raises EInvalidCast when `value` is not of FieldClass.
  std::function<void(TObject* self, TObject* value)> Set;
  std::function<TObject*(const TObject* self)> Get;
};

// A published method: an event handler that a form file binds to an event by name.
struct TMethodInfo {
  std::string Name;
  std::type_index EventType = typeid(void);
  // Returns a std::function of EventType bound to `self`.
  std::function<std::any(TObject* self)> Bind;
};

struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  // Creates an instance for the form reader; empty for abstract classes and classes that can't be
  // created by name. Components receive their owner; other objects ignore it.
  std::function<TObject*(TComponent* owner)> Create;
  std::vector<TPropInfo> Properties;  // this class's own, in declaration order
  std::vector<TFieldInfo> Fields;
  std::vector<TMethodInfo> Methods;

  bool InheritsFrom(const TClassInfo& base) const;
  // Look-ups search this class, then its ancestors. Names compare without regard to case.
  const TPropInfo* FindProperty(std::string_view name) const;
  const TFieldInfo* FindField(std::string_view name) const;
  const TMethodInfo* FindMethod(std::string_view name) const;
  // Every published property, ancestors' first, in declaration order.
  std::vector<const TPropInfo*> AllProperties() const;
};

// The registry of classes by name (without regard to case). Thread-safe: its table has a lock of
// its own (checked by clang's -Wthread-safety, Mutex.h); a registered class info lives as long as
// the program.
class TClassRegistry {
 public:
  static const TClassInfo* Find(std::string_view name);
  // Raises EClassNotFound "Class <name> not found".
  static const TClassInfo& Get(std::string_view name);
  // Called by KALVO_PUBLISH; a second class with the same name raises EComponentError.
  static void Register(const TClassInfo* info);
  static std::vector<const TClassInfo*> All();
};

// Property look-up and access by name on an instance; nullptr / EPropertyError for unknown names.
const TPropInfo* GetPropInfo(const TObject* obj, std::string_view name);
bool IsPublishedProp(const TObject* obj, std::string_view name);
// Raise EPropertyError "Property <name> does not exist" for an unknown name, or
// EPropertyError "Property <name> is read-only" when there is no setter.
std::string GetPropValue(const TObject* obj, std::string_view name);
void SetPropValue(TObject* obj, std::string_view name, const std::string& text);
bool GetBoolProp(const TObject* obj, std::string_view name);
void SetBoolProp(TObject* obj, std::string_view name, bool value);
long long GetOrdProp(const TObject* obj, std::string_view name);
void SetOrdProp(TObject* obj, std::string_view name, long long value);
TObject* GetObjectProp(const TObject* obj, std::string_view name);
void SetObjectProp(TObject* obj, std::string_view name, TObject* value);
// Binds the published method `methodName` of `methodOwner` to the event `name` of `obj`.
// Raises EPropertyError for an unknown method or an event of another type.
void SetMethodProp(TObject* obj, std::string_view name, TObject* methodOwner,
                   std::string_view methodName);
// Whether a property is written to a form file: it has no declared default or differs from it.
// Events are stored when assigned; sub-objects always (their own properties decide).
bool IsStoredProp(const TObject* obj, const TPropInfo& prop);
// Copies every published property of Source that Dest publishes too (same name and kind): values
// as text, references as pointers, string lists and collections by Assign, other sub-objects
// property by property. Events are not copied.
void AssignPublishedProperties(TObject* Dest, const TObject* Source);

// Names of an enumeration, declared once next to the enum:
//   enum TUserState { userEdit, userAdd };
//   KALVO_ENUM(TUserState, "userEdit", "userAdd");
#define KALVO_ENUM(Enum, ...)                                    \
  inline const std::vector<std::string>& KalvoEnumNames(Enum*) { \
    static const std::vector<std::string> names{__VA_ARGS__};    \
    return names;                                                \
  }                                                              \
  inline constexpr const char* KalvoEnumTypeName(Enum*) { return #Enum; }

template <class E>
const std::vector<std::string>& EnumNames() {
  return KalvoEnumNames(static_cast<E*>(nullptr));
}
// Raise EConvertError for an unknown name or ordinal.
template <class E>
std::string EnumToText(E value) {
  const auto& n = EnumNames<E>();
  auto i = static_cast<std::size_t>(value);
  if (i >= n.size()) throw EConvertError("Invalid enumeration value " + std::to_string(i));
  return n[i];
}
template <class E>
E EnumFromText(std::string_view text);

// A set of flags of an enumeration with at most 32 elements.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  constexpr bool Contains(E e) const { return (FBits >> static_cast<unsigned>(e)) & 1u; }
  constexpr void Include(E e) { FBits |= 1u << static_cast<unsigned>(e); }
  constexpr void Exclude(E e) { FBits &= ~(1u << static_cast<unsigned>(e)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr unsigned Bits() const { return FBits; }
  static constexpr TSet FromBits(unsigned b) {
    TSet s;
    s.FBits = b;
    return s;
  }
  friend constexpr bool operator==(TSet, TSet) = default;

 private:
  unsigned FBits = 0;
};

template <class E>
E EnumFromText(std::string_view text) {
  const auto& n = EnumNames<E>();
  for (std::size_t i = 0; i < n.size(); ++i)
    if (n[i] == text) return static_cast<E>(i);
  throw EConvertError("'" + std::string(text) + "' is not a valid " +
                      KalvoEnumTypeName(static_cast<E*>(nullptr)) + " value");
}
