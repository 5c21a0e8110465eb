// SPDX-License-Identifier: Apache-2.0
// Class information look-ups, the class registry, property access by name and the text forms of
// property values.
#include <kalvo/platform/classes/Rtti.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <kalvo/platform/classes/Collection.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Mutex.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/StringList.h>

// ---- TClassInfo

bool TClassInfo::InheritsFrom(const TClassInfo& base) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &base) return true;
  return false;
}

namespace {
template <class T>
const T* FindByName(const TClassInfo* info, std::vector<T> TClassInfo::*list,
                    std::string_view name) {
  for (const TClassInfo* c = info; c; c = c->Parent)
    for (const T& item : c->*list)
      if (SameText(item.Name, name)) return &item;
  return nullptr;
}
}  // namespace

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  return FindByName(this, &TClassInfo::Properties, name);
}
const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  return FindByName(this, &TClassInfo::Fields, name);
}
const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  return FindByName(this, &TClassInfo::Methods, name);
}

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = this; c; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TPropInfo& p : (*it)->Properties) {
      // A class that publishes an inherited property again (say with another default) replaces it
      // where the ancestor put it, so the order of a form file stays the ancestor's.
      auto same = std::find_if(result.begin(), result.end(),
                               [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
      if (same != result.end())
        *same = &p;
      else
        result.push_back(&p);
    }
  }
  return result;
}

// ---- TClassRegistry

namespace {
struct Registry {
  TMutex lock;
  std::map<std::string, const TClassInfo*> classes KALVO_GUARDED_BY(lock);  // by lower-case name
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

const TClassInfo* TClassRegistry::Find(std::string_view name) {
  Registry& r = TheRegistry();
  TMutexLock guard(r.lock);
  auto it = r.classes.find(LowerCase(std::string(name)));
  return it == r.classes.end() ? nullptr : it->second;
}

const TClassInfo& TClassRegistry::Get(std::string_view name) {
  if (const TClassInfo* info = Find(name)) return *info;
  throw EClassNotFound("Class " + std::string(name) + " not found");
}

void TClassRegistry::Register(const TClassInfo* info) {
  Registry& r = TheRegistry();
  TMutexLock guard(r.lock);
  auto [it, inserted] = r.classes.emplace(LowerCase(info->Name), info);
  if (!inserted && it->second != info)
    throw EComponentError("A class named " + info->Name + " is already registered");
}

std::vector<const TClassInfo*> TClassRegistry::All() {
  Registry& r = TheRegistry();
  TMutexLock guard(r.lock);
  std::vector<const TClassInfo*> result;
  for (const auto& [key, info] : r.classes) result.push_back(info);
  return result;
}

// ---- access by name

namespace {
const TPropInfo& NeedProp(const TObject* obj, std::string_view name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) throw EPropertyError("Property " + std::string(name) + " does not exist");
  return *p;
}
[[noreturn]] void ReadOnly(const TPropInfo& p) {
  throw EPropertyError("Property " + p.Name + " is read-only");
}
[[noreturn]] void WrongKind(const TPropInfo& p, const char* what) {
  throw EPropertyError("Property " + p.Name + " is not " + what);
}
// Methods of a component's events live on its root: the owner, or the component itself when it has
// none.
TObject* MethodOwnerOf(TObject* obj) {
  auto* c = dynamic_cast<TComponent*>(obj);
  return c && c->Owner() ? c->Owner() : obj;
}
}  // namespace

const TPropInfo* GetPropInfo(const TObject* obj, std::string_view name) {
  return obj ? obj->ClassInfo().FindProperty(name) : nullptr;
}

bool IsPublishedProp(const TObject* obj, std::string_view name) {
  return GetPropInfo(obj, name) != nullptr;
}

std::string GetPropValue(const TObject* obj, std::string_view name) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind == TTypeKind::tkMethod) {
    auto* c = dynamic_cast<const TComponent*>(obj);
    if (!c) return {};
    auto it = c->MethodNames().find(p.Name);
    return it == c->MethodNames().end() ? std::string() : it->second;
  }
  if (!p.GetText) WrongKind(p, "a simple value");
  return p.GetText(obj);
}

void SetPropValue(TObject* obj, std::string_view name, const std::string& text) {
  const TPropInfo& p = NeedProp(obj, name);
  switch (p.Kind) {
    case TTypeKind::tkMethod:
      SetMethodProp(obj, name, MethodOwnerOf(obj), text);
      return;
    case TTypeKind::tkComponent: {
      if (!p.SetObject) ReadOnly(p);
      TComponent* found = nullptr;
      if (!text.empty()) {
        auto* self = dynamic_cast<TComponent*>(obj);
        TComponent* root = self && self->Owner() ? self->Owner() : self;
        if (root) found = SameText(root->Name(), text) ? root : root->FindComponent(text);
        if (!found) throw EConvertError("Component " + text + " not found");
      }
      p.SetObject(obj, found);
      return;
    }
    default:
      if (!p.SetText) {
        if (p.Kind == TTypeKind::tkClass) WrongKind(p, "a simple value");
        ReadOnly(p);
      }
      p.SetText(obj, text);
  }
}

bool GetBoolProp(const TObject* obj, std::string_view name) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind != TTypeKind::tkBoolean) WrongKind(p, "Boolean");
  return kalvo::rtti::TextToBool(p.GetText(obj));
}

void SetBoolProp(TObject* obj, std::string_view name, bool value) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind != TTypeKind::tkBoolean) WrongKind(p, "Boolean");
  if (!p.SetText) ReadOnly(p);
  p.SetText(obj, kalvo::rtti::BoolToText(value));
}

long long GetOrdProp(const TObject* obj, std::string_view name) {
  const TPropInfo& p = NeedProp(obj, name);
  switch (p.Kind) {
    case TTypeKind::tkInteger:
      if (p.TypeName == "TColor") return ColorFromText(p.GetText(obj));
      return kalvo::rtti::TextToInt(p.GetText(obj));
    case TTypeKind::tkBoolean:
      return kalvo::rtti::TextToBool(p.GetText(obj)) ? 1 : 0;
    case TTypeKind::tkEnumeration: {
      std::string t = p.GetText(obj);
      for (std::size_t i = 0; i < p.EnumNames.size(); ++i)
        if (p.EnumNames[i] == t) return static_cast<long long>(i);
      throw EConvertError("'" + t + "' is not a valid " + p.TypeName + " value");
    }
    case TTypeKind::tkSet:
      return kalvo::rtti::TextToSet(p.GetText(obj), p.EnumNames);
    default:
      WrongKind(p, "ordinal");
  }
}

void SetOrdProp(TObject* obj, std::string_view name, long long value) {
  const TPropInfo& p = NeedProp(obj, name);
  std::string text;
  switch (p.Kind) {
    case TTypeKind::tkInteger:
      text = p.TypeName == "TColor" ? ColorToText(static_cast<TColor>(value))
                                    : kalvo::rtti::IntToText(value);
      break;
    case TTypeKind::tkBoolean:
      text = kalvo::rtti::BoolToText(value != 0);
      break;
    case TTypeKind::tkEnumeration:
      if (value < 0 || value >= static_cast<long long>(p.EnumNames.size()))
        throw EConvertError("Invalid enumeration value " + std::to_string(value));
      text = p.EnumNames[static_cast<std::size_t>(value)];
      break;
    case TTypeKind::tkSet:
      text = kalvo::rtti::SetToText(static_cast<unsigned>(value), p.EnumNames);
      break;
    default:
      WrongKind(p, "ordinal");
  }
  if (!p.SetText) ReadOnly(p);
  p.SetText(obj, text);
}

TObject* GetObjectProp(const TObject* obj, std::string_view name) {
  const TPropInfo& p = NeedProp(obj, name);
  if (!p.GetObject) WrongKind(p, "an object");
  return p.GetObject(obj);
}

void SetObjectProp(TObject* obj, std::string_view name, TObject* value) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind == TTypeKind::tkClass) ReadOnly(p);
  if (!p.SetObject) WrongKind(p, "a component reference");
  p.SetObject(obj, value);
}

void SetMethodProp(TObject* obj, std::string_view name, TObject* methodOwner,
                   std::string_view methodName) {
  const TPropInfo& p = NeedProp(obj, name);
  if (p.Kind != TTypeKind::tkMethod) WrongKind(p, "an event");
  auto* component = dynamic_cast<TComponent*>(obj);
  if (methodName.empty()) {
    p.SetMethod(obj, std::any());
    if (component) component->SetMethodName(p.Name, "");
    return;
  }
  const TMethodInfo* m = methodOwner ? methodOwner->ClassInfo().FindMethod(methodName) : nullptr;
  if (!m) throw EPropertyError("Method " + std::string(methodName) + " does not exist");
  if (m->EventType != p.EventType)
    throw EPropertyError("Method " + m->Name + " does not match event " + p.Name);
  p.SetMethod(obj, m->Bind(methodOwner));
  if (component) component->SetMethodName(p.Name, m->Name);
}

bool IsStoredProp(const TObject* obj, const TPropInfo& prop) {
  switch (prop.Kind) {
    case TTypeKind::tkMethod:
      return prop.IsMethodAssigned && prop.IsMethodAssigned(obj);
    case TTypeKind::tkClass:
      return true;
    case TTypeKind::tkComponent:
      return prop.SetObject && prop.GetObject(obj) != nullptr;
    default:
      // Without a setter the value could not be read back.
      if (!prop.SetText || !prop.GetText) return false;
      return !prop.Default || prop.GetText(obj) != *prop.Default;
  }
}

void AssignPublishedProperties(TObject* Dest, const TObject* Source) {
  for (const TPropInfo* d : Dest->ClassInfo().AllProperties()) {
    const TPropInfo* s = Source->ClassInfo().FindProperty(d->Name);
    if (!s || s->Kind != d->Kind) continue;
    switch (d->Kind) {
      case TTypeKind::tkMethod:
        break;  // handlers belong to their owner's instance; there is nothing to copy them from
      case TTypeKind::tkComponent:
        if (d->SetObject) d->SetObject(Dest, s->GetObject(Source));
        break;
      case TTypeKind::tkClass: {
        TObject* dsub = d->GetObject(Dest);
        TObject* ssub = s->GetObject(Source);
        if (!dsub || !ssub) break;
        auto* dp = dynamic_cast<TPersistent*>(dsub);
        auto* sp = dynamic_cast<const TPersistent*>(ssub);
        if (dp && sp && (dynamic_cast<TStringList*>(dp) || dynamic_cast<TCollection*>(dp)))
          dp->Assign(sp);
        else
          AssignPublishedProperties(dsub, ssub);
        break;
      }
      default:
        if (d->SetText && s->GetText) d->SetText(Dest, s->GetText(Source));
    }
  }
}

// ---- text forms

namespace kalvo::rtti {

std::string IntToText(long long v) { return std::to_string(v); }

long long TextToInt(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  bool negative = false;
  if (b != e && (*b == '-' || *b == '+')) negative = *b++ == '-';
  int base = 10;
  if (b != e && *b == '$') {
    base = 16;
    ++b;
  } else if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    base = 16;
    b += 2;
  }
  unsigned long long magnitude = 0;
  auto [ptr, ec] = std::from_chars(b, e, magnitude, base);
  bool ok = b != e && ec == std::errc() && ptr == e;
  long long value = 0;
  if (ok) {
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) {
      // Up to eight hex digits are a 32-bit pattern, as form files write integers: $FFFFFFFF is -1.
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    } else if (negative && magnitude <= 1ull + static_cast<unsigned long long>(
                                                   std::numeric_limits<long long>::max())) {
      value = static_cast<long long>(0 - magnitude);
    } else if (!negative && magnitude <= static_cast<unsigned long long>(
                                             std::numeric_limits<long long>::max())) {
      value = static_cast<long long>(magnitude);
    } else {
      ok = false;
    }
  }
  if (!ok) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

std::string FloatToText(double v) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, ptr);
}

double TextToFloat(const std::string& text) {
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || ptr != e || !std::isfinite(v))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

std::string BoolToText(bool v) { return v ? "True" : "False"; }

bool TextToBool(const std::string& text) {
  if (SameText(text, "True")) return true;
  if (SameText(text, "False")) return false;
  throw EConvertError("'" + text + "' is not a valid Boolean value");
}

std::string SetToText(unsigned bits, const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size() && i < 32; ++i) {
    if (!((bits >> i) & 1u)) continue;
    if (out.size() > 1) out += ',';
    out += names[i];
  }
  return out + "]";
}

unsigned TextToSet(const std::string& text, const std::vector<std::string>& names) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::string_view body = trim(text);
  if (body.size() < 2 || body.front() != '[' || body.back() != ']')
    throw EConvertError("'" + text + "' is not a valid set value");
  body = trim(body.substr(1, body.size() - 2));
  unsigned bits = 0;
  while (!body.empty()) {
    std::size_t comma = body.find(',');
    std::string_view item = trim(body.substr(0, comma));
    auto it = std::find(names.begin(), names.end(), item);
    if (it == names.end())
      throw EConvertError("'" + std::string(item) + "' is not a valid set element");
    bits |= 1u << static_cast<unsigned>(it - names.begin());
    if (comma == std::string_view::npos) break;
    body = body.substr(comma + 1);
    if (trim(body).empty()) throw EConvertError("'" + text + "' is not a valid set value");
  }
  return bits;
}

std::string ComponentToText(const TComponent* c) { return c ? c->Name() : std::string(); }

}  // namespace kalvo::rtti
