// SPDX-License-Identifier: Apache-2.0
// Publishing a class's properties, fields and methods: include in the class's source file only.
//
//   KALVO_PUBLISH(TIWButton) {
//     c.Property("Caption", &TIWButton::Caption, &TIWButton::SetCaption);
//     c.Property("Enabled", &TIWControl::Enabled, &TIWControl::SetEnabled, true);
//     c.ColorProperty("Color", &TIWControl::Color, &TIWControl::SetColor, clNone);
//     c.Property("Font", &TIWControl::Font);                       // sub-object, read-only
//     c.Property("OnClick", &TIWButton::OnClick, &TIWButton::SetOnClick);  // event
//   }
//   KALVO_PUBLISH(TIWSecDlgForm) {
//     c.Field("btAddUser", &TIWSecDlgForm::btAddUser);             // bound from the form file
//     c.Method("btAddUserClick", &TIWSecDlgForm::btAddUserClick);  // handler found by name
//   }
//
// The value type of a property comes from its getter: bool, integers, double, std::string, enums
// declared with KALVO_ENUM, TSet<E>, a pointer to a TComponent (a reference, needs a setter), a
// pointer to a TPersistent (a sub-object, no setter) or a std::function (an event). Without an
// explicit default the value-initialised value is the declared default (false, 0, "", none).
#pragma once

#include <cstdlib>
#include <limits>
#include <type_traits>

#include <kalvo/platform/classes/Color.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Rtti.h>

namespace kalvo::rtti {

template <class F>
struct Getter;
template <class C, class R>
struct Getter<R (C::*)() const> {
  using Class = C;
  using Value = std::remove_cvref_t<R>;
};
template <class C, class R>
struct Getter<R (C::*)() const noexcept> : Getter<R (C::*)() const> {};
template <class F>
struct Setter;
template <class C, class A>
struct Setter<void (C::*)(A)> {
  using Class = C;
  using Value = std::remove_cvref_t<A>;
};

template <class V>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type {
  using Enum = E;
};
template <class V>
struct IsFunction : std::false_type {};
template <class... A>
struct IsFunction<std::function<void(A...)>> : std::true_type {};

// Text conversions shared by the property kinds; they raise EConvertError on bad text.
std::string IntToText(long long v);
long long TextToInt(const std::string& text);
std::string FloatToText(double v);
double TextToFloat(const std::string& text);
std::string BoolToText(bool v);
bool TextToBool(const std::string& text);
std::string SetToText(unsigned bits, const std::vector<std::string>& names);
unsigned TextToSet(const std::string& text, const std::vector<std::string>& names);
std::string ComponentToText(const TComponent* c);

template <class V>
std::string ValueToText(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return BoolToText(v);
  } else if constexpr (std::is_enum_v<V>) {
    return EnumToText(v);
  } else if constexpr (std::is_integral_v<V>) {
    return IntToText(static_cast<long long>(v));
  } else if constexpr (std::is_floating_point_v<V>) {
    return FloatToText(v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    return v;
  } else if constexpr (IsSet<V>::value) {
    return SetToText(v.Bits(), EnumNames<typename IsSet<V>::Enum>());
  } else {
    static_assert(sizeof(V) == 0, "no text form for this property type");
  }
}

template <class V>
V TextToValue(const std::string& text) {
  if constexpr (std::is_same_v<V, bool>) {
    return TextToBool(text);
  } else if constexpr (std::is_enum_v<V>) {
    return EnumFromText<V>(text);
  } else if constexpr (std::is_integral_v<V>) {
    long long v = TextToInt(text);
    bool inRange;
    if constexpr (std::is_signed_v<V>)
      inRange = v >= static_cast<long long>(std::numeric_limits<V>::min()) &&
                v <= static_cast<long long>(std::numeric_limits<V>::max());
    else
      inRange = v >= 0 && static_cast<unsigned long long>(v) <= std::numeric_limits<V>::max();
    if (!inRange) throw EConvertError("'" + text + "' is out of range");
    return static_cast<V>(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    return static_cast<V>(TextToFloat(text));
  } else if constexpr (std::is_same_v<V, std::string>) {
    return text;
  } else if constexpr (IsSet<V>::value) {
    return V::FromBits(TextToSet(text, EnumNames<typename IsSet<V>::Enum>()));
  } else {
    static_assert(sizeof(V) == 0, "no text form for this property type");
  }
}

template <class V>
const char* TypeNameOf() {
  if constexpr (std::is_same_v<V, bool>)
    return "Boolean";
  else if constexpr (std::is_enum_v<V>)
    return KalvoEnumTypeName(static_cast<V*>(nullptr));
  else if constexpr (std::is_integral_v<V>)
    return "Integer";
  else if constexpr (std::is_floating_point_v<V>)
    return "Double";
  else if constexpr (std::is_same_v<V, std::string>)
    return "string";
  else if constexpr (IsSet<V>::value)
    return "set";
  else
    return "";
}

}  // namespace kalvo::rtti

template <class T>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& info) : FInfo(info) {}

  static TClassInfo Make(const char* name, const TClassInfo& (*parent)(),
                         void (*publish)(TClassBuilder<T>&)) {
    TClassInfo info;
    info.Name = name;
    info.Parent = parent ? &parent() : nullptr;
    if constexpr (!std::is_abstract_v<T>) {
      if constexpr (std::is_constructible_v<T, TComponent*>)
        info.Create = [](TComponent* owner) -> TObject* { return new T(owner); };
      else if constexpr (std::is_default_constructible_v<T>)
        info.Create = [](TComponent*) -> TObject* { return new T(); };
    }
    TClassBuilder<T> b(info);
    publish(b);
    return info;
  }

  // Read-write property; the declared default is the value-initialised value.
  template <class G, class S>
  TClassBuilder& Property(std::string name, G getter, S setter) {
    using V = typename kalvo::rtti::Getter<G>::Value;
    if constexpr (std::is_pointer_v<V> || kalvo::rtti::IsFunction<V>::value) {
      Add(std::move(name), getter, setter, std::optional<std::string>{});
    } else {
      Add(std::move(name), getter, setter,
          std::optional<std::string>(kalvo::rtti::ValueToText(V{})));
    }
    return *this;
  }
  // Read-write property with a declared default.
  template <class G, class S, class D>
  TClassBuilder& Property(std::string name, G getter, S setter, D defaultValue) {
    using V = typename kalvo::rtti::Getter<G>::Value;
    Add(std::move(name), getter, setter,
        std::optional<std::string>(kalvo::rtti::ValueToText(static_cast<V>(defaultValue))));
    return *this;
  }
  // A property that is always stored, whatever its value.
  template <class G, class S>
  TClassBuilder& NoDefaultProperty(std::string name, G getter, S setter) {
    Add(std::move(name), getter, setter, std::optional<std::string>{});
    return *this;
  }
  // Read-only property: a sub-object (TFont, TStringList, a collection) edited in place.
  template <class G>
  TClassBuilder& Property(std::string name, G getter) {
    using V = typename kalvo::rtti::Getter<G>::Value;
    static_assert(std::is_pointer_v<V>, "read-only properties are sub-objects");
    using O = std::remove_pointer_t<V>;
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TTypeKind::tkClass;
    p.ObjectClass = &O::StaticClassInfo;
    p.TypeName = "";  // filled in lazily by ObjectClass
    p.GetObject = [getter](const TObject* o) -> TObject* {
      return const_cast<O*>((static_cast<const T*>(o)->*getter)());
    };
    FInfo.Properties.push_back(std::move(p));
    return *this;
  }
  // TColor properties: an integer written as a colour name or hex.
  template <class G, class S>
  TClassBuilder& ColorProperty(std::string name, G getter, S setter, TColor defaultValue) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TTypeKind::tkInteger;
    p.TypeName = "TColor";
    p.Default = ColorToText(defaultValue);
    p.GetText = [getter](const TObject* o) {
      return ColorToText((static_cast<const T*>(o)->*getter)());
    };
    p.SetText = [setter](TObject* o, const std::string& t) {
      (static_cast<T*>(o)->*setter)(ColorFromText(t));
    };
    FInfo.Properties.push_back(std::move(p));
    return *this;
  }

  // The member may be declared in a base class of T.
  template <class M, class B>
  TClassBuilder& Field(std::string name, M* B::*member) {
    static_assert(std::is_base_of_v<TObject, M>);
    static_assert(std::is_base_of_v<B, T>);
    TFieldInfo f;
    f.Name = std::move(name);
    f.FieldClass = &M::StaticClassInfo;
    f.Set = [member, fname = f.Name](TObject* self, TObject* value) {
      M* typed = dynamic_cast<M*>(value);
      if (value && !typed)
        throw EInvalidCast("Field " + fname + " is a " + M::StaticClassInfo().Name + ", not a " +
                           value->ClassName());
      static_cast<T*>(self)->*member = typed;
    };
    f.Get = [member](const TObject* self) -> TObject* {
      return static_cast<const T*>(self)->*member;
    };
    FInfo.Fields.push_back(std::move(f));
    return *this;
  }

  // The handler may be declared in a base class of T.
  template <class B, class... A>
  TClassBuilder& Method(std::string name, void (B::*fn)(A...)) {
    static_assert(std::is_base_of_v<B, T>);
    using F = std::function<void(A...)>;
    TMethodInfo m;
    m.Name = std::move(name);
    m.EventType = typeid(F);
    m.Bind = [fn](TObject* self) -> std::any {
      T* t = static_cast<T*>(self);
      return F([t, fn](A... args) { (t->*fn)(std::forward<A>(args)...); });
    };
    FInfo.Methods.push_back(std::move(m));
    return *this;
  }

 private:
  template <class G, class S>
  void Add(std::string name, G getter, S setter, std::optional<std::string> def) {
    using V = typename kalvo::rtti::Getter<G>::Value;
    TPropInfo p;
    p.Name = std::move(name);
    p.Default = std::move(def);
    if constexpr (kalvo::rtti::IsFunction<V>::value) {
      p.Kind = TTypeKind::tkMethod;
      p.TypeName = "event";
      p.EventType = typeid(V);
      p.Default.reset();
      p.SetMethod = [setter](TObject* o, const std::any& h) {
        if (!h.has_value()) {
          (static_cast<T*>(o)->*setter)(V{});
          return;
        }
        const V* f = std::any_cast<V>(&h);
        if (!f) throw EInvalidCast("Incompatible event handler type");
        (static_cast<T*>(o)->*setter)(*f);
      };
      p.IsMethodAssigned = [getter](const TObject* o) {
        return static_cast<bool>((static_cast<const T*>(o)->*getter)());
      };
    } else if constexpr (std::is_pointer_v<V>) {
      using O = std::remove_pointer_t<V>;
      static_assert(std::is_base_of_v<TComponent, O>, "references must be to components");
      p.Kind = TTypeKind::tkComponent;
      p.ObjectClass = &O::StaticClassInfo;
      p.GetObject = [getter](const TObject* o) -> TObject* {
        return (static_cast<const T*>(o)->*getter)();
      };
      p.SetObject = [setter, pname = p.Name](TObject* o, TObject* v) {
        O* typed = dynamic_cast<O*>(v);
        if (v && !typed)
          throw EInvalidCast("Property " + pname + " needs a " + O::StaticClassInfo().Name +
                             ", not a " + v->ClassName());
        (static_cast<T*>(o)->*setter)(typed);
      };
      p.GetText = [getter](const TObject* o) {
        return kalvo::rtti::ComponentToText((static_cast<const T*>(o)->*getter)());
      };
    } else {
      if constexpr (std::is_same_v<V, bool>)
        p.Kind = TTypeKind::tkBoolean;
      else if constexpr (std::is_enum_v<V>)
        p.Kind = TTypeKind::tkEnumeration;
      else if constexpr (std::is_integral_v<V>)
        p.Kind = TTypeKind::tkInteger;
      else if constexpr (std::is_floating_point_v<V>)
        p.Kind = TTypeKind::tkFloat;
      else if constexpr (std::is_same_v<V, std::string>)
        p.Kind = TTypeKind::tkString;
      else if constexpr (kalvo::rtti::IsSet<V>::value)
        p.Kind = TTypeKind::tkSet;
      p.TypeName = kalvo::rtti::TypeNameOf<V>();
      if constexpr (std::is_enum_v<V>) p.EnumNames = EnumNames<V>();
      if constexpr (kalvo::rtti::IsSet<V>::value)
        p.EnumNames = EnumNames<typename kalvo::rtti::IsSet<V>::Enum>();
      p.GetText = [getter](const TObject* o) {
        return kalvo::rtti::ValueToText<V>((static_cast<const T*>(o)->*getter)());
      };
      p.SetText = [setter](TObject* o, const std::string& t) {
        (static_cast<T*>(o)->*setter)(kalvo::rtti::TextToValue<V>(t));
      };
    }
    FInfo.Properties.push_back(std::move(p));
  }

  TClassInfo& FInfo;
};

#define KALVO_PUBLISH(Self)                                                                        \
  static void KalvoPublish_##Self(TClassBuilder<Self>& c);                                         \
  const TClassInfo& Self::StaticClassInfo() {                                                      \
    static const TClassInfo info =                                                                 \
        TClassBuilder<Self>::Make(#Self, &Self::inherited::StaticClassInfo, &KalvoPublish_##Self); \
    static const bool registered = (TClassRegistry::Register(&info), true);                        \
    (void)registered;                                                                              \
    return info;                                                                                   \
  }                                                                                                \
  [[maybe_unused]] static const TClassInfo& KalvoRegistered_##Self = Self::StaticClassInfo();      \
  static void KalvoPublish_##Self([[maybe_unused]] TClassBuilder<Self>& c)
