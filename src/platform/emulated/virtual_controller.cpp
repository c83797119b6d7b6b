// The Quellpad controller, described from the device's side.
//
// Normal use: the chip runs its application and the controller is a HID game pad
// (054C:05C4). The updater only watches it come and go; output reports are taken and
// ignored.
//
// Boot loader (LDROM, 0416:A316): entered by a reset with D-pad Right + L3 held. Every
// output report is 65 bytes: the report ID 0, then one 64-byte request packet. Every reply is
// one 64-byte input report:
//
//   bytes 0-1  16-bit wrapping sum of the 64 request bytes as received
//   bytes 2-3  0
//   bytes 4-7  the loader's packet counter + 1 (below)
//   bytes 8-63 payload, by command (0 where a command puts nothing)
//
// Packet counter: the loader numbers its replies itself and never reads the number in a
// request's bytes 4-7. The counter is 1 when the loader starts; 0xA4 loads it from its
// payload; every request the loader acts on advances it by 2, and the reply carries the
// counter + 1 from before that advance. A host that numbers as the loader does sees its own
// number + 1 come back; one that skips or repeats a number gets replies it must drop.
//
// The commands (code = request bytes 0-3, little-endian; all fields little-endian):
//
//   code  command          request payload                   reply payload
//   0xA4  sync             8-11 the counter's new value          none
//   0xA6  version          -                                 8 version, 9-20 identification
//   0xB1  part ID          -                                 8-11 part ID
//   0xA2  read config      -                                 8-11 Config0, 12-15 Config1
//   0xAA  flash size       8-11 flash size (remembered)      none
//   0xA0  update, first    8-11 start, 12-15 length,         none; at the end of the stream
//                          16-63 first 48 data bytes           8-9 image checksum (>= 0x23)
//   0x00  update, next     8-63 next 56 data bytes           as 0xA0
//   0xFF  resend           - (undoes the last data chunk)    none
//   0xC8  read checksum    8-11 address, 12-15 length        8-9 16-bit sum of that range
//   0xAB  run APROM        -                                 no reply: the chip restarts
//   other                  -                                 none (the request is ignored)
//
// Flash: 128 KiB of APROM, erased to 0xFF. It is programmed in whole 32-bit words counted
// from the stream's start address, so a stream whose length is not a multiple of 4 still
// programs the packet's bytes up to the end of the last word. Addresses beyond the APROM are
// not there: writes to them are dropped, and sums over them count only the bytes that exist.
//
// The image checksum (end of stream, 0xC8) is the byte sum above unless the settings give the
// value to report instead: a real loader's checksum of the vendor's image is the vendor's to
// state, not something the model can compute.
#include "platform/emulated/virtual_controller.h"

#include <algorithm>

namespace emulated {
namespace {

using Packet = std::array<std::uint8_t, 64>;
using WriteOutcome = VirtualHidDevice::WriteOutcome;

constexpr std::size_t kPacketSize = 64;
constexpr std::size_t kPayloadOffset = 8;
constexpr std::size_t kFirstDataOffset = 16;  // 0xA0: 48 data bytes after start and length
constexpr std::uint8_t kFirstVersionWithStreamChecksum = 0x23;
constexpr std::uint32_t kDefaultShortReplyBytes = 32;
constexpr std::uint32_t kMaxStaleReplies = 64;

namespace command {
constexpr std::uint32_t kUpdateNext = 0x00;
constexpr std::uint32_t kUpdateFirst = 0xA0;
constexpr std::uint32_t kReadConfig = 0xA2;
constexpr std::uint32_t kSync = 0xA4;
constexpr std::uint32_t kVersion = 0xA6;
constexpr std::uint32_t kFlashSize = 0xAA;
constexpr std::uint32_t kRunAprom = 0xAB;
constexpr std::uint32_t kPartId = 0xB1;
constexpr std::uint32_t kReadChecksum = 0xC8;
constexpr std::uint32_t kResend = 0xFF;
}  // namespace command

std::uint32_t readLe32(const Packet& packet, std::size_t at) {
  return static_cast<std::uint32_t>(packet[at]) | static_cast<std::uint32_t>(packet[at + 1]) << 8 |
         static_cast<std::uint32_t>(packet[at + 2]) << 16 |
         static_cast<std::uint32_t>(packet[at + 3]) << 24;
}

void writeLe32(Packet& packet, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) packet[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void writeLe16(Packet& packet, std::size_t at, std::uint16_t value) {
  packet[at] = static_cast<std::uint8_t>(value);
  packet[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t sumOf(const std::uint8_t* data, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += data[i];
  return static_cast<std::uint16_t>(sum);
}

}  // namespace

// ---- the chip -------------------------------------------------------------------------------

struct VirtualController::Model : std::enable_shared_from_this<Model> {
  explicit Model(Bus& onBus) : bus(onBus), port(onBus.newPort()), flash(kApromCapacity, 0xFF) {}

  // The update stream: where 0xA0 started it and how far it has come. Until the first 0xA0
  // its length is 0, so continuation packets have nowhere to go.
  struct UpdateStream {
    std::uint64_t start = 0;
    std::uint64_t length = 0;   // the total length from the first packet
    std::uint64_t written = 0;  // bytes programmed so far, always whole words
    // The last chunk, so that 0xFF can undo it: its offset in the stream and the flash bytes
    // it replaced (only those inside the APROM).
    bool canUndo = false;
    std::uint64_t lastChunkOffset = 0;
    std::vector<std::uint8_t> replaced;
  };

  Bus& bus;
  std::string port;  // where the cable is plugged in: both faces of the chip appear there
  LoaderSettings settings;
  std::vector<std::uint8_t> flash;
  std::vector<Request> received;
  std::vector<Fault> faults;
  std::uint32_t offered = 0;  // requests offered since clearRequests(), for Fault::ordinal
  std::uint32_t announcedFlashSize = 0;
  std::uint32_t runCommands = 0;
  UpdateStream stream;
  std::uint32_t packetCounter = 1;  // see the top of this file

  bool cablePlugged = false;
  bool updateKeysHeld = false;
  int padInterface = 0;  // interface ids on the bus, 0 = none
  int loaderInterface = 0;
  // Bumped whenever the controller leaves the bus; a return scheduled by 0xAB only happens
  // if nothing has happened to the controller since.
  std::uint64_t busEpoch = 0;

  Mode mode() const {
    if (loaderInterface != 0 && bus.attached(loaderInterface)) return Mode::BootLoader;
    if (padInterface != 0 && bus.attached(padInterface)) return Mode::Normal;
    return Mode::Absent;
  }

  // ---- power and reset ----
  void startApplication();
  void startBootLoader();
  void leaveBus();
  void pullCable() {
    cablePlugged = false;
    updateKeysHeld = false;
    leaveBus();
  }

  // ---- the boot loader's request handling ----
  WriteOutcome receive(const std::uint8_t* report, std::size_t length);
  std::optional<Fault> takeFault(std::uint32_t code);
  bool execute(const Packet& request, Packet& reply);  // false: the command has no reply
  void sendReply(const Packet& request, std::uint32_t number, Packet reply,
                 const std::optional<Fault>& fault);

  // ---- one function per command; each fills the reply payload ----
  void sync(const Packet& request, Packet& reply);
  void version(const Packet& request, Packet& reply);
  void partId(const Packet& request, Packet& reply);
  void readConfig(const Packet& request, Packet& reply);
  void flashSize(const Packet& request, Packet& reply);
  void updateFirst(const Packet& request, Packet& reply);
  void updateNext(const Packet& request, Packet& reply);
  void resend(const Packet& request, Packet& reply);
  void readChecksum(const Packet& request, Packet& reply);
  void runAprom();

  // ---- flash ----
  bool programChunk(const std::uint8_t* data, std::size_t available);
  void reportImageChecksum(Packet& reply) const;
  std::uint16_t flashSum(std::uint64_t address, std::uint64_t length) const;
};

namespace {

// The two faces the chip shows on the bus.
class PadInterface final : public VirtualHidDevice {
 public:
  std::uint16_t vendorId() const override { return VirtualController::kPadVendorId; }
  std::uint16_t productId() const override { return VirtualController::kPadProductId; }
  // The application ignores output reports it does not know; the updater sends none anyway.
  WriteOutcome receive(Bus&, int, const std::uint8_t*, std::size_t) override {
    return WriteOutcome::taken();
  }
};

// Holds the chip weakly: once the controller is gone, a stale interface takes reports and does
// nothing. (A template only because the chip's type is private to VirtualController.)
template <typename Chip>
class LoaderInterface final : public VirtualHidDevice {
 public:
  explicit LoaderInterface(std::weak_ptr<Chip> chip) : chip_(std::move(chip)) {}
  std::uint16_t vendorId() const override { return VirtualController::kLoaderVendorId; }
  std::uint16_t productId() const override { return VirtualController::kLoaderProductId; }
  WriteOutcome receive(Bus&, int, const std::uint8_t* report, std::size_t length) override {
    std::shared_ptr<Chip> chip = chip_.lock();
    return chip ? chip->receive(report, length) : WriteOutcome::taken();
  }

 private:
  std::weak_ptr<Chip> chip_;
};

}  // namespace

void VirtualController::Model::leaveBus() {
  if (padInterface != 0) bus.detach(padInterface);
  if (loaderInterface != 0) bus.detach(loaderInterface);
  padInterface = 0;
  loaderInterface = 0;
  ++busEpoch;
}

void VirtualController::Model::startApplication() {
  leaveBus();
  padInterface =
      bus.attach(std::make_shared<PadInterface>(), {.path = {}, .openable = true, .port = port});
}

void VirtualController::Model::startBootLoader() {
  leaveBus();
  // The loader keeps nothing in RAM across a restart; flash stays.
  stream = UpdateStream{};
  packetCounter = 1;
  loaderInterface = bus.attach(std::make_shared<LoaderInterface<Model>>(weak_from_this()),
                               {.path = {}, .openable = true, .port = port});
}

// ---- request handling ----------------------------------------------------------------------

WriteOutcome VirtualController::Model::receive(const std::uint8_t* report, std::size_t length) {
  // The loader's reports are unnumbered: an output report with another ID is not for it.
  if (length == 0 || report[0] != 0) return WriteOutcome::taken();
  // A short report leaves the rest of the packet 0; bytes past 64 are not part of it.
  Packet request{};
  std::copy_n(report + 1, std::min(length - 1, kPacketSize), request.begin());

  ++offered;
  std::optional<Fault> fault = takeFault(readLe32(request, 0));
  if (fault && fault->kind == FaultKind::WriteHangs) return WriteOutcome::neverCompletes();
  received.push_back(Request{request, bus.nowMicroseconds()});
  if (fault && fault->kind == FaultKind::Vanish) {
    // Power lost mid-transfer: the request is never acted on, as on an unplug.
    pullCable();
    return WriteOutcome::taken();
  }

  Packet reply{};
  const bool replies = execute(request, reply);
  // Whether or not the reply ever reaches the host, the loader has numbered it.
  const std::uint32_t number = packetCounter + 1;
  packetCounter += 2;
  if (replies && !(fault && fault->kind == FaultKind::NoReply))
    sendReply(request, number, reply, fault);
  return WriteOutcome::taken();
}

std::optional<VirtualController::Fault> VirtualController::Model::takeFault(std::uint32_t code) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    bool matches =
        (!it->ordinal || *it->ordinal == offered) && (!it->command || *it->command == code);
    if (!matches) continue;
    Fault fault = *it;
    if (!fault.repeat) faults.erase(it);
    return fault;
  }
  return std::nullopt;
}

bool VirtualController::Model::execute(const Packet& request, Packet& reply) {
  struct Entry {
    std::uint32_t code;
    void (Model::*handle)(const Packet& request, Packet& reply);
  };
  static constexpr Entry kCommands[] = {
      {command::kSync, &Model::sync},
      {command::kVersion, &Model::version},
      {command::kPartId, &Model::partId},
      {command::kReadConfig, &Model::readConfig},
      {command::kFlashSize, &Model::flashSize},
      {command::kUpdateFirst, &Model::updateFirst},
      {command::kUpdateNext, &Model::updateNext},
      {command::kResend, &Model::resend},
      {command::kReadChecksum, &Model::readChecksum},
  };
  std::uint32_t code = readLe32(request, 0);
  if (code == command::kRunAprom) {
    runAprom();
    return false;
  }
  for (const Entry& entry : kCommands) {
    if (entry.code == code) {
      (this->*entry.handle)(request, reply);
      return true;
    }
  }
  // An unknown command is answered like any other, with an empty payload, as a typical
  // Nuvoton loader does: the host still sees its checksum and packet number echoed.
  return true;
}

void VirtualController::Model::sendReply(const Packet& request, std::uint32_t number, Packet reply,
                                         const std::optional<Fault>& fault) {
  std::uint16_t checksum = sumOf(request.data(), request.size());
  writeLe16(reply, 0, checksum);
  writeLe32(reply, 4, number);
  std::uint32_t delay = settings.latencyMs;
  const int to = loaderInterface;
  auto send = [&](const Packet& packet, std::size_t bytes) {
    bus.sendInput(to, std::vector<std::uint8_t>(packet.begin(), packet.begin() + bytes), delay);
  };

  if (!fault) {
    send(reply, kPacketSize);
    return;
  }
  switch (fault->kind) {
    case FaultKind::ShortReply:
      send(reply,
           std::min<std::size_t>(fault->count.value_or(kDefaultShortReplyBytes), kPacketSize - 1));
      return;
    case FaultKind::WrongChecksum:
      writeLe16(reply, 0, static_cast<std::uint16_t>(checksum + 1));
      send(reply, kPacketSize);
      return;
    case FaultKind::StaleReplies: {
      // Replies left over from earlier exchanges: the same checksum, empty payloads and the
      // packet numbers that came before, oldest first.
      std::uint32_t stale = std::min(fault->count.value_or(1), kMaxStaleReplies);
      for (std::uint32_t age = stale; age >= 1; --age) {
        Packet old{};
        writeLe16(old, 0, checksum);
        writeLe32(old, 4, number - age);
        send(old, kPacketSize);
      }
      send(reply, kPacketSize);
      return;
    }
    case FaultKind::DelayedReply:
      delay += fault->delayMs;
      send(reply, kPacketSize);
      return;
    case FaultKind::NoReply:
    case FaultKind::WriteHangs:
    case FaultKind::Vanish:
      return;  // handled before the request was executed
  }
}

// ---- the commands ---------------------------------------------------------------------------

// 0xA4: loads the packet counter from the payload, so the host can bring the loader's
// numbering into step with its own (also after a reply the host never got).
void VirtualController::Model::sync(const Packet& request, Packet&) {
  packetCounter = readLe32(request, kPayloadOffset);
}

void VirtualController::Model::version(const Packet&, Packet& reply) {
  reply[kPayloadOffset] = settings.version;
  std::copy(settings.identification.begin(), settings.identification.end(),
            reply.begin() + kPayloadOffset + 1);
}

void VirtualController::Model::partId(const Packet&, Packet& reply) {
  writeLe32(reply, kPayloadOffset, settings.partId);
}

void VirtualController::Model::readConfig(const Packet&, Packet& reply) {
  writeLe32(reply, kPayloadOffset, settings.config0);
  writeLe32(reply, kPayloadOffset + 4, settings.config1);
}

void VirtualController::Model::flashSize(const Packet& request, Packet&) {
  announcedFlashSize = readLe32(request, kPayloadOffset);
}

// 0xA0: erases the whole APROM, then starts the stream with the packet's 48 data bytes.
void VirtualController::Model::updateFirst(const Packet& request, Packet& reply) {
  std::fill(flash.begin(), flash.end(), 0xFF);
  stream = UpdateStream{};
  stream.start = readLe32(request, kPayloadOffset);
  stream.length = readLe32(request, kPayloadOffset + 4);
  bool ended = programChunk(request.data() + kFirstDataOffset, kPacketSize - kFirstDataOffset);
  if (ended || stream.length == 0) reportImageChecksum(reply);
}

// 0x00: the next 56 data bytes. Past the end of the stream, or without one (no 0xA0 since the
// loader started), there is nowhere to put them: the packet is answered and its data dropped.
void VirtualController::Model::updateNext(const Packet& request, Packet& reply) {
  if (programChunk(request.data() + kPayloadOffset, kPacketSize - kPayloadOffset))
    reportImageChecksum(reply);
}

// 0xFF: the host did not get a good reply to its last chunk and will send it again as an
// ordinary continuation packet: put the flash back as it was and step back. Only the last
// chunk can be undone, once.
void VirtualController::Model::resend(const Packet&, Packet&) {
  if (!stream.canUndo) return;
  if (!stream.replaced.empty()) {
    std::size_t address = static_cast<std::size_t>(stream.start + stream.lastChunkOffset);
    std::copy(stream.replaced.begin(), stream.replaced.end(), flash.begin() + address);
  }
  stream.written = stream.lastChunkOffset;
  stream.canUndo = false;
  stream.replaced.clear();
}

// 0xC8: the 16-bit sum of the flash bytes over the range (the part inside the APROM).
void VirtualController::Model::readChecksum(const Packet& request, Packet& reply) {
  std::uint32_t address = readLe32(request, kPayloadOffset);
  std::uint32_t length = readLe32(request, kPayloadOffset + 4);
  writeLe16(reply, kPayloadOffset, settings.reportedChecksum.value_or(flashSum(address, length)));
}

// 0xAB: the chip resets into its application. No reply: the loader is gone before it could
// send one.
void VirtualController::Model::runAprom() {
  ++runCommands;
  updateKeysHeld = false;
  switch (settings.afterRun) {
    case AfterRun::StaysInLoader:
      // The loader found no application it will start and carries on.
      return;
    case AfterRun::NeverReturns:
      leaveBus();
      return;
    case AfterRun::ComesBack:
    case AfterRun::ComesBackElsewhere: {
      leaveBus();
      if (settings.afterRun == AfterRun::ComesBackElsewhere) port = bus.newPort();
      std::weak_ptr<Model> chip = weak_from_this();
      std::uint64_t epoch = busEpoch;
      bus.schedule(settings.returnDelayMs, [chip, epoch] {
        std::shared_ptr<Model> self = chip.lock();
        if (self && self->busEpoch == epoch && self->cablePlugged) self->startApplication();
      });
      return;
    }
  }
}

// ---- flash ----------------------------------------------------------------------------------

// Programs the next chunk of the stream from `data` (at most `available` bytes, a multiple of
// 4): up to the stream's length, rounded up to a whole word. Returns true when this chunk
// brought the stream to its end. A chunk past the end programs nothing.
bool VirtualController::Model::programChunk(const std::uint8_t* data, std::size_t available) {
  if (stream.written >= stream.length) {
    stream.canUndo = false;
    return false;
  }
  std::uint64_t wordsLeft = (stream.length - stream.written + 3) / 4;
  std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(available, wordsLeft * 4));

  // Only the part of the chunk that falls inside the APROM reaches the flash.
  std::uint64_t address = stream.start + stream.written;
  std::size_t inFlash = 0;
  if (address < flash.size())
    inFlash = static_cast<std::size_t>(std::min<std::uint64_t>(take, flash.size() - address));
  stream.lastChunkOffset = stream.written;
  stream.replaced.clear();
  if (inFlash > 0) {
    auto at = flash.begin() + static_cast<std::ptrdiff_t>(address);
    stream.replaced.assign(at, at + static_cast<std::ptrdiff_t>(inFlash));
    std::copy_n(data, inFlash, at);
  }
  stream.canUndo = true;
  stream.written += take;
  return stream.written >= stream.length;
}

// The image checksum in the reply that ends a stream: the 16-bit sum of the flash over
// [start, start + length). Loaders before 0x23 leave it 0; the host asks with 0xC8 instead.
void VirtualController::Model::reportImageChecksum(Packet& reply) const {
  if (settings.version >= kFirstVersionWithStreamChecksum)
    writeLe16(reply, kPayloadOffset,
              settings.reportedChecksum.value_or(flashSum(stream.start, stream.length)));
}

std::uint16_t VirtualController::Model::flashSum(std::uint64_t address,
                                                 std::uint64_t length) const {
  if (address >= flash.size()) return 0;
  std::uint64_t inFlash = std::min<std::uint64_t>(length, flash.size() - address);
  return sumOf(flash.data() + address, static_cast<std::size_t>(inFlash));
}

// ---- the controller as tests hold it -------------------------------------------------------

std::array<char, 12> VirtualController::identificationForVariant(char variant) {
  // The board family, the variant digit, then the board revision ending in the variant.
  return {'Q', 'L', 'W', '3', '8', '4', '7', variant, 'A', '1', '0', variant};
}

VirtualController::VirtualController(Bus& bus) : model_(std::make_shared<Model>(bus)) {}

const std::string& VirtualController::port() const {
  return model_->port;
}

void VirtualController::setPort(std::string port) {
  model_->port = std::move(port);
}

VirtualController::~VirtualController() {
  model_->leaveBus();
}

void VirtualController::plugIn() {
  model_->cablePlugged = true;
  model_->updateKeysHeld = false;
  model_->startApplication();
}

void VirtualController::plugInHoldingUpdateKeys() {
  plugIn();
  model_->updateKeysHeld = true;
}

void VirtualController::pressResetKey() {
  if (!model_->cablePlugged) return;  // no power, no chip
  // The person lets go of the keys after the reset: the next reset starts the application.
  bool toLoader = model_->updateKeysHeld;
  model_->updateKeysHeld = false;
  if (toLoader) {
    model_->startBootLoader();
  } else {
    model_->startApplication();
  }
}

void VirtualController::plugInBootLoader() {
  plugInHoldingUpdateKeys();
  pressResetKey();
}

void VirtualController::unplug() {
  model_->pullCable();
}

VirtualController::Mode VirtualController::mode() const {
  return model_->mode();
}
VirtualController::LoaderSettings& VirtualController::settings() {
  return model_->settings;
}
void VirtualController::injectFault(Fault fault) {
  model_->faults.push_back(fault);
}
void VirtualController::clearFaults() {
  model_->faults.clear();
}

const std::vector<std::uint8_t>& VirtualController::aprom() const {
  return model_->flash;
}
const std::vector<VirtualController::Request>& VirtualController::requests() const {
  return model_->received;
}
void VirtualController::clearRequests() {
  model_->received.clear();
  model_->offered = 0;
}
std::uint32_t VirtualController::announcedFlashSize() const {
  return model_->announcedFlashSize;
}
std::uint32_t VirtualController::runCommands() const {
  return model_->runCommands;
}

}  // namespace emulated
