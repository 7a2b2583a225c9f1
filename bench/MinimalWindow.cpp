/*
 * The floor of start-up for a bare window: one empty widget.
 */
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setFixedSize(569, 216);
  window.show();
  return QApplication::exec();
}
