#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace vur_rovu::shell {

// Managed state: one value per type, registered while the application is assembled and
// looked up by type afterwards (shared reference). Registration happens before the event
// loop starts; lookups after that need no lock because the map is no longer written.
class StateRegistry {
 public:
  // False (and nothing changes) when a value of this type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }

  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vur_rovu::shell
