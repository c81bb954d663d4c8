#pragma once
// Reference-counted objects and the checked reference through which the
// program reaches them. Using a nil reference raises NilObjectException
// instead of crashing, as the framework's objects do.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

using int64 = std::int64_t;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(std::shared_ptr<T> p) : p_(std::move(p)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : p_(other.shared()) {}

  T* operator->() const { return &**this; }
  T& operator*() const {
    if (!p_) throw NilObjectException();
    return *p_;
  }
  explicit operator bool() const { return p_ != nullptr; }
  bool IsNil() const { return p_ == nullptr; }
  T* get() const { return p_.get(); }
  const std::shared_ptr<T>& shared() const { return p_; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.p_ == b.p_; }

 private:
  std::shared_ptr<T> p_;
};

template <class T, class... Args>
Ref<T> New(Args&&... args) {
  return Ref<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

// A cast that yields nil when the object is not of the wanted class.
template <class T, class U>
Ref<T> Cast(const Ref<U>& r) {
  return Ref<T>(std::dynamic_pointer_cast<T>(r.shared()));
}

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{255, 255, 255};

using PropertyValue = std::variant<int64, double, bool, std::string, Color>;

// A property set: named values applied in their order.
using PropertySet = std::initializer_list<std::pair<std::string_view, PropertyValue>>;

class Object;

// The reason a class knows a name yet lets its value have no effect.
struct Ignored {
  std::string_view reason;
};

// One property name a class knows, with its effect on an object of class C:
// an applier, or for a name the class knowingly ignores, the reason.
template <class C>
struct PropertyRule {
  using Applier = std::function<void(C&, const PropertyValue&)>;

  PropertyRule(std::string_view name, Applier apply) : name(name), apply(std::move(apply)) {}
  PropertyRule(std::string_view name, Ignored ignored) : name(name), ignored(ignored) {}

  std::string_view name;
  Applier apply;
  Ignored ignored;
};

// A class's property names and their effects, followed by those of the class
// it builds on. Names and effects are listed together so that they cannot
// drift apart.
class PropertyTable {
 public:
  template <class C>
  static PropertyTable Of(const PropertyTable* base, std::initializer_list<PropertyRule<C>> rules) {
    std::vector<PropertyRule<Object>> erased;
    for (const PropertyRule<C>& rule : rules) {
      if (!rule.apply) {
        erased.emplace_back(rule.name, rule.ignored);
        continue;
      }
      erased.emplace_back(rule.name,
                          [apply = rule.apply](Object& target, const PropertyValue& value) {
                            apply(static_cast<C&>(target), value);
                          });
    }
    return PropertyTable(base, std::move(erased));
  }

  // The rule for a name in this table or, failing that, in its base's;
  // nullptr when none knows it.
  const PropertyRule<Object>* Find(std::string_view name) const;

 private:
  PropertyTable(const PropertyTable* base, std::vector<PropertyRule<Object>> rules)
      : base_(base), rules_(std::move(rules)) {}

  const PropertyTable* base_;
  std::vector<PropertyRule<Object>> rules_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // Sets one named property and keeps its value for Property(). A name the
  // class does not know raises RuntimeException naming class and property:
  // a misspelt name would otherwise do nothing, silently.
  void SetProperty(std::string_view name, const PropertyValue& value);
  // The value last set under a name; raises RuntimeException when none was.
  const PropertyValue& Property(std::string_view name) const;
  bool HasProperty(std::string_view name) const;

 protected:
  // A class that knows properties returns its own table, chained to its base
  // class's; an Object knows none.
  virtual const PropertyTable& KnownProperties() const;

 private:
  std::map<std::string, PropertyValue, std::less<>> properties_;
};

// Sets each named property of an object, in the set's order.
void SetProperties(Object& target, PropertySet properties);

// Event delegates: handlers bound at run time, called in binding order.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  void Bind(Handler h) { handlers_.push_back(std::move(h)); }
  void operator()(Args... args) const {
    for (const auto& h : handlers_) h(args...);
  }

 private:
  std::vector<Handler> handlers_;
};

// Property values read back with a type; a wrong type raises RuntimeException.
int64 AsInteger(const PropertyValue& v);
double AsDouble(const PropertyValue& v);
bool AsBoolean(const PropertyValue& v);
const std::string& AsString(const PropertyValue& v);

}  // namespace platform
