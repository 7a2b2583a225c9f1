// The floor of start-up for the window: plain Qt widgets, as many, as placed and as captioned as
// the program's, in the same fonts and style, with no device, network or handler code. With
// --sacn 1, the floor of the window under a flood too: each datagram to universe 1's group sets the
// first 16 levels on the faders and value boxes, as the program shows them, and nothing else.

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <cstring>
#include <vector>

#include "bench/GroupSocket.h"
#include "toolkit/qt/CaptionLabel.h"
#include "toolkit/qt/ScrollBarStyle.h"

namespace {

QFont Font(int pixels, bool bold) {
  QFont font("Liberation Sans");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Qt's own alignment for a label that keeps it, as the program's left-justified captions do.
void Label(QWidget* panel, int left, int top, int width, int height, const char* text,
           Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new toolkit::CaptionLabel(text, panel);
  label->setGeometry(left, top, width, height);
  label->setAlignment(alignment);
}

QScrollBar* Bar(QWidget* panel, Qt::Orientation orientation, int left, int top, int width,
                int height, int max, int position) {
  auto* bar = new QScrollBar(orientation, panel);
  bar->setGeometry(left, top, width, height);
  bar->setRange(0, max);
  bar->setValue(position);
  bar->setPageStep(1);
  return bar;
}

QLineEdit* ValueBox(QWidget* panel, int left, int top, const char* text) {
  auto* edit = new QLineEdit(text, panel);
  edit->setReadOnly(true);
  edit->setGeometry(left, top, 25, 18);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text,
                   palette.color(QPalette::Active, QPalette::Text));
  edit->setPalette(palette);
  edit->setEnabled(false);
  return edit;
}

void Bevel(QWidget* panel, QFrame::Shape shape, int left, int top, int width, int height) {
  auto* bevel = new QFrame(panel);
  bevel->setFrameStyle(shape | QFrame::Sunken);
  bevel->setGeometry(left, top, width, height);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_FONT_DPI", "96");
  QApplication application(argc, argv);
  QApplication::setStyle(new toolkit::ScrollBarStyle);

  QWidget window;
  window.setFont(Font(11, false));
  window.setWindowTitle("USB transmitter");
  auto* panel = new QFrame(&window);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(0, 0, 569, 216);
  window.setFixedSize(569, 216);

  Label(panel, 344, 9, 27, 13, "Block");
  Label(panel, 80, 9, 55, 13, "Packet size");
  Bevel(panel, QFrame::HLine, 0, 31, 561, 2);
  Bevel(panel, QFrame::VLine, 73, 1, 2, 31);
  Bevel(panel, QFrame::VLine, 337, 1, 2, 31);
  Label(panel, 3, 41, 42, 13, "Channel:");
  Label(panel, 3, 195, 30, 13, "Value:", Qt::AlignHCenter | Qt::AlignTop);
  auto* dash = new toolkit::CaptionLabel("-", panel);
  dash->setFont(Font(16, true));
  dash->setGeometry(512, 7, 7, 20);
  for (int c = 1; c <= 16; ++c) {
    Label(panel, 48 + 32 * (c - 1), 41, 27, 13, QByteArray::number(c).constData(),
          Qt::AlignHCenter | Qt::AlignTop);
  }

  Bar(panel, Qt::Horizontal, 375, 8, 98, 16, 31, 0);
  std::vector<QScrollBar*> faders;
  std::vector<QLineEdit*> values;
  for (int c = 0; c < 8; ++c)
    faders.push_back(Bar(panel, Qt::Vertical, 53 + 32 * c, 62, 16, 124, 255, 255));
  auto* transmit = new QCheckBox("Transmit", panel);
  transmit->setGeometry(8, 8, 65, 17);
  transmit->setChecked(true);
  Bar(panel, Qt::Horizontal, 151, 8, 146, 16, 511, 23);
  ValueBox(panel, 303, 7, "24");
  ValueBox(panel, 527, 7, "16");
  for (int c = 8; c < 16; ++c)
    faders.push_back(Bar(panel, Qt::Vertical, 53 + 32 * c, 62, 16, 124, 255, 255));
  for (int c = 0; c < 16; ++c)
    values.push_back(ValueBox(panel, 49 + 32 * c, 193, "0"));
  ValueBox(panel, 482, 7, "1");

  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  window.move((desktop.width() - 569) / 2, (desktop.height() - 216) / 2);
  window.show();

  std::unique_ptr<QSocketNotifier> frames;
  if (argc > 1 && std::strcmp(argv[1], "--sacn") == 0) {
    const int fd = HearUniverseOne(SOCK_NONBLOCK);
    if (fd < 0) return 1;
    frames = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(frames.get(), &QSocketNotifier::activated, [fd, &faders, &values] {
      unsigned char packet[638];
      // The first 16 slots follow the start code at byte 125 of an E1.31 data packet.
      while (::recv(fd, packet, sizeof packet, 0) >= 142) {
        for (std::size_t c = 0; c < 16; ++c) {
          faders[c]->setValue(255 - packet[126 + c]);
          values[c]->setText(QString::number(packet[126 + c]));
        }
      }
    });
  }
  return QApplication::exec();
}
