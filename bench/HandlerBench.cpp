#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "device/linux/LinuxHidBackend.h"
#include "tests/support/FakeSysfs.h"
#include "window/Unit1.h"
#include "window/UnitState.h"

namespace {

using testing_support::FakeSysfs;

// The real window driving a transmitter whose node is /dev/null, so that every report is a real
// write(2) that costs no more than the floor's. The program's lock on /dev/null is this rig's for
// as long as the benchmarks run, so two benchmark runs at once do not mix.
struct Rig {
  Rig() {
    tree.Add("hidraw0", "0003:04B4:F23F.0001", FakeSysfs::Uevent(0x04B4, 0xF23F),
             FakeSysfs::TransmitterDescriptor());
    tree.BindNode("hidraw0", "/dev/null");
    form =
        std::make_unique<TForm1>(std::make_unique<device::LinuxHidBackend>(tree.Sys(), tree.Dev()));
    form->Show(toolkit::TShowState::Normal);
    QApplication::processEvents();  // the start-up pass claims the transmitter
    if (form->Attachment.HidDevice == nullptr) std::abort();
  }
  FakeSysfs tree;
  std::unique_ptr<TForm1> form;
};

std::unique_ptr<Rig> rig;

Rig& TheRig() {
  if (!rig) rig = std::make_unique<Rig>();
  return *rig;
}

// Plain Qt widgets in a shown window, as many and as placed as the handler's.
struct FloorWindow {
  FloorWindow() {
    window.setFixedSize(569, 216);
    for (int c = 0; c < 16; ++c) {
      faders[c] = new QScrollBar(Qt::Vertical, &window);
      faders[c]->setRange(0, 255);
      faders[c]->setGeometry(53 + 32 * c, 62, 16, 124);
      labels[c] = new QLabel(&window);
      labels[c]->setGeometry(48 + 32 * c, 41, 27, 13);
      values[c] = new QLineEdit(&window);
      values[c]->setGeometry(49 + 32 * c, 193, 25, 18);
      values[c]->setEnabled(false);
    }
    for (QLineEdit*& edit : ranges) {
      edit = new QLineEdit(&window);
      edit->setEnabled(false);
    }
    packetBar = new QScrollBar(Qt::Horizontal, &window);
    packetBar->setRange(0, 511);
    window.show();
    QApplication::processEvents();
  }
  ~FloorWindow() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    wake.notify_one();
    writer.join();
    ::close(devNull);
  }

  // As the program does, the report goes to a thread that writes it: a count of reports to write
  // stands for the queue.
  void Write() {
    {
      std::lock_guard lock(mutex);
      ++waiting;
    }
    wake.notify_one();
  }
  void WriteAll() {
    static constexpr std::uint8_t report[4] = {0x00, 0x08, 0x04, 0xC8};
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopped || waiting > 0; });
      if (stopped) return;
      --waiting;
      lock.unlock();
      benchmark::DoNotOptimize(::write(devNull, report, sizeof report));
      lock.lock();
    }
  }

  QWidget window;
  std::array<QScrollBar*, 16> faders{};
  std::array<QLabel*, 16> labels{};
  std::array<QLineEdit*, 16> values{};
  std::array<QLineEdit*, 2> ranges{};
  QScrollBar* packetBar = nullptr;
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::mutex mutex;
  std::condition_variable wake;
  int waiting = 0;
  bool stopped = false;
  std::thread writer{[this] { WriteAll(); }};
};

void FaderChange(benchmark::State& state) {
  QScrollBar& fader = *TheRig().form->ScrollBar6->Bar();
  int position = 0;
  for (auto _ : state) {
    fader.setValue(position);
    position ^= 1;
  }
}
BENCHMARK(FaderChange);

void FaderChangeFloor(benchmark::State& state) {
  TheRig();
  FloorWindow floor;
  int position = 0;
  for (auto _ : state) {
    floor.faders[4]->setValue(position);
    floor.values[4]->setText(QString::number(255 - position));
    floor.Write();
    position ^= 1;
  }
}
BENCHMARK(FaderChangeFloor);

// Levels that differ between blocks 0 and 1, so that every fader moves at each change.
int LevelFor(int block, int column) {
  return block == 0 ? column * 3 : 200 - column * 5;
}

void BlockChange(benchmark::State& state) {
  TForm1& form = *TheRig().form;
  for (const int block : {0, 1}) {
    form.ScrollBar1->SetPosition(block);
    for (std::size_t i = 0; i < form.Panel1->ControlCount(); ++i) {
      auto* fader = dynamic_cast<toolkit::TScrollBar*>(form.Panel1->Controls(i));
      if (fader != nullptr && fader->Tag > 0) fader->SetPosition(255 - LevelFor(block, fader->Tag));
    }
  }
  QScrollBar& bar = *form.ScrollBar1->Bar();
  int block = 0;
  for (auto _ : state) {
    bar.setValue(block);
    block ^= 1;
  }
  form.ScrollBar1->SetPosition(0);
}
BENCHMARK(BlockChange);

void BlockChangeFloor(benchmark::State& state) {
  TheRig();
  FloorWindow floor;
  int block = 0;
  for (auto _ : state) {
    for (int c = 0; c < 16; ++c) {
      floor.labels[c]->setText(QString::number(block * 16 + c + 1));
      floor.faders[c]->setValue(255 - LevelFor(block, c + 1));
      floor.faders[c]->setEnabled(block * 16 + c + 1 <= 24);
      floor.values[c]->setText(QString::number(LevelFor(block, c + 1)));
    }
    floor.ranges[0]->setText(QString::number(block * 16 + 1));
    floor.ranges[1]->setText(QString::number(block * 16 + 16));
    block ^= 1;
  }
}
BENCHMARK(BlockChangeFloor);

void PacketSizeChange(benchmark::State& state) {
  TForm1& form = *TheRig().form;
  form.ScrollBar1->SetPosition(6);  // channels 97..112: sizes 100 and 200 enable 4 and 16 faders
  QScrollBar& bar = *form.ScrollBar10->Bar();
  int position = 99;
  for (auto _ : state) {
    bar.setValue(position);
    position = position == 99 ? 199 : 99;
  }
  form.ScrollBar10->SetPosition(23);
  form.ScrollBar1->SetPosition(0);
}
BENCHMARK(PacketSizeChange);

void PacketSizeChangeFloor(benchmark::State& state) {
  TheRig();
  FloorWindow floor;
  int position = 99;
  for (auto _ : state) {
    floor.packetBar->setValue(position);
    floor.ranges[0]->setText(QString::number(position + 1));
    floor.Write();
    for (int c = 0; c < 16; ++c)
      floor.faders[c]->setEnabled(96 + c + 1 <= position + 1);
    position = position == 99 ? 199 : 99;
  }
}
BENCHMARK(PacketSizeChangeFloor);

}  // namespace

// The window goes before the application object does.
void DestroyHandlerRig() {
  rig.reset();
}
