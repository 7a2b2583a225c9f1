#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/TObject.h"

namespace toolkit {

// A named object that its owner creates and destroys: the owner destroys its components in the
// reverse order of their creation.
class TComponent : public TObject {
 public:
  explicit TComponent(std::string Name) : name_(std::move(Name)) {}
  ~TComponent() override { DestroyComponents(); }

  const std::string& Name() const { return name_; }
  int Tag = 0;

  // Creates a component owned by this one.
  template <class T, class... Args>
  T* Create(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* created = component.get();
    components_.push_back(std::move(component));
    return created;
  }
  const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }

 protected:
  // An owner whose components refer back to it destroys them while it is still whole.
  void DestroyComponents() {
    while (!components_.empty())
      components_.pop_back();
  }

 private:
  std::string name_;
  std::vector<std::unique_ptr<TComponent>> components_;
};

}  // namespace toolkit
