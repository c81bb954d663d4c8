/*
 * A text control: the string is kept here, and the native widget lives behind NativeLabel, which
 * is defined in Label.cpp.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/Window.h"

namespace platform {

struct NativeLabel;

class Label : public Control {
 public:
  explicit Label(Window* owner);
  ~Label() override;

  std::string Text() const { return text_; }
  void Text(std::string text);

  void WindowShown() override;

 protected:
  const PropertyTable& KnownProperties() const override;

 private:
  std::string text_;
  std::unique_ptr<NativeLabel> native_;
};

}  // namespace platform
