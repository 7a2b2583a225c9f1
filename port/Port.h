#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dmx/Clock.h"
#include "dmx/Levels.h"
#include "port/Output.h"

namespace port {

// A port's inputs, by their place in its list: each the merge of one universe's sources, of which
// it takes channels First to Last, at its own channels from At on.
using Input = std::uint8_t;
struct Range {
  int First = 1;
  int Last = dmx::Channels;
  int At = 1;
};
inline constexpr std::size_t MaxInputs = 8;

// Where each channel's level came from: a source of an input, by its place in that input's merge
// ((input << 4) | place), the operator's hand, or nobody: never set, or held after its sources
// left.
using Origins = std::array<std::uint8_t, dmx::Channels>;
inline constexpr std::uint8_t Nobody = 0xFF;
inline constexpr std::uint8_t ByHand = 0xFE;
inline constexpr std::uint8_t MaxPlaces = 16;
constexpr std::uint8_t OriginOf(Input input, std::uint8_t place) {
  return static_cast<std::uint8_t>(input << 4 | place);
}
constexpr Input InputOf(std::uint8_t origin) {
  return static_cast<Input>(origin >> 4);
}
constexpr std::uint8_t PlaceOf(std::uint8_t origin) {
  return origin & 15;
}

// What a port does once every source of its inputs is lost: hold the last look (the default), or
// hold it for `After`, then fade over `Fade` to 0 or to the port's recorded look. Art-Net 4's
// ArtPollReply Status3 names the three: hold, zero, scene.
struct Loss {
  enum class Then : std::uint8_t { Hold, Zero, Look };
  Then Goes = Then::Hold;
  std::chrono::milliseconds After{0};
  std::chrono::milliseconds Fade{0};
  bool operator==(const Loss&) const = default;
};

// A transmitter's port: the one place where what a transmitter is sent is decided. Its inputs
// merge highest-takes-precedence (or latest, where chosen) into its levels, which go to its output
// while it transmits; the output gets only the changed channels and the commands, and knows nothing
// of where they came from. Levels set by hand (the window's faders) keep until the network changes
// that channel again. Between the merge and the output, in this order: what happens once the
// sources are lost (Loss; at start, the recorded look until a source is heard), the page's console
// (channels held at its levels), and park (a channel held at a level whatever the inputs say).
class Port {
 public:
  // Its inputs, at most MaxInputs (std::length_error beyond); channels that none takes stay at 0.
  explicit Port(std::vector<Range> inputs);
  // What the port follows now.
  enum class Stage : std::uint8_t {
    Starting,  // its recorded look, until a source is heard
    Live,      // its inputs, or their last look while they hold
    Holding,   // every source lost: the last look, until the loss's hold time is over
    Fading,    // towards 0 or the recorded look
    Faded,     // at 0 or the recorded look, until a source comes back
  };
  Output* Out = nullptr;  // none: it goes nowhere
  // The operator sets levels and commands by hand (the window): they go to the output ahead of
  // the network's levels that wait for it.
  bool Hand = false;

  bool Transmitting() const { return transmitting_; }
  void SetTransmitting(bool on) { transmitting_ = on; }
  // A channel's level, by its number 1..512 (a range error outside).
  std::uint8_t Level(int channel) const;
  // What it sends: every channel's level, and where each came from.
  const dmx::Levels& Levels() const { return levels_; }
  const Origins& From() const { return origins_; }

  // The transmit state: EnableTransmission and SetPacketSize, or DisableTransmission.
  void Announce(int packetSize);
  void SendPacketSize(int packetSize);
  // Stores a channel's level and sends it while transmitting: by hand, where there is a hand.
  void SetLevel(int channel, int level);
  // Every level that is not 0, while transmitting: a newly claimed output learns the current look.
  void SendLevels();

  // An input's universe: its merged levels, the place of the source that gives each (Nobody where
  // none does), and whether it has sources. Only the channels whose merge changed are set. An
  // input whose sources are lost drops out while another sends: a channel that no input with
  // sources takes holds. The last look holds, as the loss behaviour says, once no input has a
  // source.
  void Update(Input input, const dmx::Levels& universe, std::span<const std::uint8_t> places,
              bool live);
  const std::vector<Range>& Inputs() const { return ranges_; }
  // The channels that an update set, after they were sent.
  std::function<void(std::span<const dmx::ChannelLevel> changed)> OnUpdated;

  // The loss behaviour, from `now`: a loss under way follows the new one.
  void SetLoss(const Loss& loss, dmx::Clock::time_point now);
  const Loss& LossBehaviour() const { return loss_; }
  // The look that Loss::Then::Look goes to, and that the port starts with; none to forget it.
  void SetLook(const std::optional<dmx::Levels>& look);
  const std::optional<dmx::Levels>& Look() const { return look_; }
  // Between its inputs: the highest level (highest takes precedence, the default), or the input
  // that changed the channel last (latest).
  void SetLatestTakesPrecedence(bool ltp);
  bool LatestTakesPrecedence() const { return ltp_; }
  // The page's console: a channel (1..512) held at a level over its inputs and the loss (park
  // still wins), or given back to them (none). Sent ahead of the network's levels that wait, as
  // the operator's hand is.
  void Hold(int channel, std::optional<std::uint8_t> level);
  // Gives back every channel held.
  void Release();
  // Each channel's level held by the console, -1 where it is not held.
  const std::array<std::int16_t, dmx::Channels>& Held() const { return held_; }
  // Parks a channel (1..512) at a level, or lets it go back to its inputs (none).
  void Park(int channel, std::optional<std::uint8_t> level);
  // Each channel's parked level, -1 where it is not parked.
  const std::array<std::int16_t, dmx::Channels>& Parked() const { return parked_; }
  Stage Following() const { return stage_; }
  // When the stage ends or the fade takes its next step; none while nothing waits for time.
  std::optional<dmx::Clock::time_point> NextTick() const { return tick_; }
  void Tick(dmx::Clock::time_point now);
  // Where the clock comes from for the updates that start a loss.
  std::function<dmx::Clock::time_point()> Now = [] { return dmx::Clock::now(); };

 private:
  void Set(int channel, std::uint8_t level, bool hand);
  // Sends every channel whose level after the stages differs from what was sent.
  void Show(bool hand);
  // Sends one channel's level after the stages, where it changed.
  void ShowChannel(int channel, bool hand);
  std::uint8_t Staged(std::size_t i) const;
  void Lost(dmx::Clock::time_point now);
  void FadeStep(dmx::Clock::time_point now);

  Loss loss_;
  bool ltp_ = false;
  std::array<std::uint8_t, dmx::Channels> latest_{};  // while ltp_: the input that changed it last
  std::optional<dmx::Levels> look_;
  static constexpr std::array<std::int16_t, dmx::Channels> None() {
    std::array<std::int16_t, dmx::Channels> none{};
    none.fill(-1);
    return none;
  }
  std::array<std::int16_t, dmx::Channels> parked_ = None();
  std::array<std::int16_t, dmx::Channels> held_ = None();
  Stage stage_ = Stage::Live;
  std::optional<dmx::Clock::time_point> tick_;
  dmx::Clock::time_point fadeStart_{};
  dmx::Levels fadeFrom_{};
  double progress_ = 0;
  dmx::Levels base_{};  // what the inputs or the hand say
  bool heard_ = false;  // a source has been heard since the start

  bool transmitting_ = false;
  dmx::Levels levels_{};
  Origins origins_ = Unset();
  std::vector<Range> ranges_;
  // Each input's levels and places where they land on the port's channels.
  std::vector<dmx::Levels> inputs_;
  std::vector<Origins> places_;
  std::vector<bool> live_;
  std::array<std::uint8_t, dmx::Channels>
      takers_{};  // the inputs that take each channel, a bit each
  dmx::Levels merged_{};
  std::array<dmx::ChannelLevel, dmx::Channels> changed_{};

  static constexpr Origins Unset() {
    Origins o{};
    o.fill(Nobody);
    return o;
  }
};

}  // namespace port
