#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vur_rovu::shell::gtk {

// One running instance per application id and session bus. The first start owns the id on
// the session bus; a later start hands its activation to that instance and ends. Without a
// session bus every start runs on its own.
class SingleInstance {
 public:
  enum class Role { kPrimary, kHandedOver, kAlone };

  // Main thread, after GTK is up. `present` runs on the main thread of the primary each time
  // another start asks for the window (with the other start's activation token, maybe empty).
  [[nodiscard]] static std::unique_ptr<SingleInstance> claim(
      const std::string& application_id, std::function<void(const std::string&)> present);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  [[nodiscard]] Role role() const noexcept { return role_; }

 private:
  SingleInstance() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Role role_ = Role::kAlone;
};

}  // namespace vur_rovu::shell::gtk
