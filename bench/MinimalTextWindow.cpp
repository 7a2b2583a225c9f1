#include <QApplication>
#include <QLabel>

// The floor of start-up for a window that shows text: one label, which loads the fonts.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel window("USB transmitter");
  window.setFixedSize(569, 216);
  window.show();
  return QApplication::exec();
}
