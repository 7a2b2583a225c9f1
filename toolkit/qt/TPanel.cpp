/*
 * A container for other controls, drawn as a QFrame with a raised edge.
 */
#include "toolkit/TPanel.h"

#include <QFrame>

namespace toolkit {

TPanel::TPanel(TWinControl& parent, std::string name)
    : TWinControl(&parent, std::move(name), new QFrame, Class) {
  static_cast<QFrame*>(Widget())->setFrameStyle(QFrame::Panel | QFrame::Raised);
}

}  // namespace toolkit
