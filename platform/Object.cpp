/*
 * Objects keep the property values set on them in a map, but only for names their class's property
 * table knows. SetProperty looks the name up through the table chain that KnownProperties returns.
 * It throws for an unknown name, runs the rule's applier if there is one, and then stores the
 * value. The As helpers read stored values back with a type check.
 */
#include "platform/Object.h"

#include <algorithm>
#include <typeinfo>

#include "platform/Window.h"

#include "internal/Demangle.h"

namespace platform {

namespace {

// The class's own name, without its namespaces, as the program spells it.
std::string ClassNameOf(const Object& object) {
  // For example, "platform::ProgressBar" becomes "ProgressBar", and a name without "::" is
  // returned whole.
  const std::string name = Demangle(typeid(object).name());
  const std::size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace

const PropertyRule<Object>* PropertyTable::Find(std::string_view name) const {
  // The search walks from this table through each base table in turn, so a subclass rule shadows a
  // base rule with the same name.
  for (const PropertyTable* table = this; table; table = table->base_) {
    auto it = std::find_if(table->rules_.begin(), table->rules_.end(),
                           [name](const PropertyRule<Object>& rule) { return rule.name == name; });
    if (it != table->rules_.end()) return &*it;
  }
  return nullptr;
}

void Object::SetProperty(std::string_view name, const PropertyValue& value) {
  const PropertyRule<Object>* rule = KnownProperties().Find(name);
  if (!rule) {
    throw RuntimeException(ClassNameOf(*this) + " has no property named \"" + std::string(name) +
                           "\"");
  }
  // Only windows and their controls know properties, and they belong to the
  // UI thread, ignored names included: the kept values are theirs too.
  CheckUIThread();
  // An ignored name has no applier, but its value is still stored. If the applier throws, nothing
  // is stored.
  if (rule->apply) rule->apply(*this, value);
  properties_.insert_or_assign(std::string(name), value);
}

const PropertyValue& Object::Property(std::string_view name) const {
  auto it = properties_.find(name);
  if (it == properties_.end()) throw RuntimeException("no property named " + std::string(name));
  return it->second;
}

bool Object::HasProperty(std::string_view name) const { return properties_.contains(name); }

const PropertyTable& Object::KnownProperties() const {
  // This table has no base and no rules, so every SetProperty on a plain Object throws.
  static const PropertyTable none = PropertyTable::Of<Object>(nullptr, {});
  return none;
}

void SetProperties(Object& target, PropertySet properties) {
  // Properties are applied in order, so a throw partway through leaves the earlier ones already
  // set.
  for (const auto& [name, value] : properties) target.SetProperty(name, value);
}

namespace {

template <class T>
const T& ValueAs(const PropertyValue& v, const char* what) {
  if (const T* p = std::get_if<T>(&v)) return *p;
  throw RuntimeException(std::string("property value is not ") + what);
}

}  // namespace

int64 AsInteger(const PropertyValue& v) { return ValueAs<int64>(v, "an integer"); }
double AsDouble(const PropertyValue& v) {
  // Integers are widened, so 50 reads as 50.0. AsInteger does not accept a double.
  if (const int64* i = std::get_if<int64>(&v)) return static_cast<double>(*i);
  return ValueAs<double>(v, "a number");
}
bool AsBoolean(const PropertyValue& v) { return ValueAs<bool>(v, "a Boolean"); }
const std::string& AsString(const PropertyValue& v) { return ValueAs<std::string>(v, "a text"); }

}  // namespace platform
