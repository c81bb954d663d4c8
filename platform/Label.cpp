/*
 * A Label keeps its text as a string and mirrors it into a QLabel placed in the owner's content
 * widget. When headless, it also prints the text to the terminal. Text updates both, and
 * WindowShown prints any text set before the window appeared. KnownProperties maps Value and Text
 * onto Text and accepts a set of styling properties without applying them.
 */
#include "platform/Label.h"

#include <QLabel>
#include <QPointer>

#include "platform/Runtime.h"

#include "qt/NativeWindow.h"
#include "qt/Terminal.h"

namespace platform {

struct NativeLabel {
  explicit NativeLabel(Window* owner) : label(new QLabel(ContentOf(owner))) { label->show(); }
  // QPointer reads null once the widget has been deleted elsewhere, so this delete then does
  // nothing.
  ~NativeLabel() { delete label; }
  // The window's widget deletes its children when it goes first.
  QPointer<QLabel> label;
};

Label::Label(Window* owner) : Control(owner), native_(std::make_unique<NativeLabel>(owner)) {}

Label::~Label() = default;

void Label::Text(std::string text) {
  CheckUIThread();
  text_ = std::move(text);
  if (native_->label) {
    native_->label->setText(QString::fromStdString(text_));
    // A label shows its new text at once: the handler that set it may hold
    // the event loop until the program ends, as the installation does.
    native_->label->repaint();
  }
  // The text is printed only once the owner is visible; text set earlier waits for WindowShown.
  if (IsHeadless() && Owner() && Owner()->IsVisible()) terminal::Print(text_);
}

void Label::WindowShown() {
  if (IsHeadless() && !text_.empty()) terminal::Print(text_);
}

const PropertyTable& Label::KnownProperties() const {
  // Built once, on the first call. The accessor gives the widget layer this label's QLabel, which
  // is null if the window already deleted it.
  static const PropertyTable widget = WidgetProperties(
      Control::KnownProperties(),
      [](Control& control) -> QWidget* { return static_cast<Label&>(control).native_->label; });
  // Both property names set the same text, converting the value with AsString.
  const auto text = [](Label& label, const PropertyValue& value) { label.Text(AsString(value)); };
  static constexpr Ignored kPlainText{
      "a label draws its text on one line, left-aligned, in the desktop's font and colour, not "
      "selectable and outside the tab order; the program asks for nothing else with these"};
  static const PropertyTable table =
      PropertyTable::Of<Label>(&widget, {
                                            {"Value", text},
                                            {"Text", text},
                                            {"Multiline", kPlainText},
                                            {"Selectable", kPlainText},
                                            {"TextAlignment", kPlainText},
                                            {"TextColor", kPlainText},
                                            {"FontName", kPlainText},
                                            {"FontSize", kPlainText},
                                            {"FontUnit", kPlainText},
                                            {"Bold", kPlainText},
                                            {"Italic", kPlainText},
                                            {"Underline", kPlainText},
                                            {"TabStop", kPlainText},
                                        });
  return table;
}

}  // namespace platform
