// quellpad-flash status: what is attached, whether this user may open it, and (--probe) what
// each boot loader says about itself.
#include <QJsonArray>
#include <algorithm>
#include <cstdio>

#include "core/updater_state.h"
#include "flash/exit_codes.h"
#include "flash/session.h"
#include "hid/hid_device.h"
#include "isp/isp_commands.h"
#include "isp/isp_packet.h"
#include "platform/platform.h"
#include "update/connect_sequence.h"
#include "words/words.h"

namespace flash {
namespace {

constexpr std::uint32_t kSettleMs = 100;  // as the connect sequence gives a fresh boot loader

// Opens the node shared, so this alone does not keep other programs out; probe adds the lock for
// that. Failure is INVALID_HANDLE_VALUE, not the null handle that openHidDevice gives.
HANDLE openNode(const std::string& node) {
  return CreateFileA(node.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                     HANDLE{});
}

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10: "é" is 0xC3 0xA9,
// the second byte is skipped, and the count is 1. Counting bytes would shift the column in
// languages with accents.
std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// "boot loader   /dev/hidraw3  can be opened": the kinds in one column, as wide as the longer
// of the two in the user's language, and three spaces.
std::string deviceLine(bool loader, const std::string& node, bool openable) {
  const std::string loaderKind = words::tr("boot loader");
  const std::string padKind = words::tr("controller");
  const std::string& kind = loader ? loaderKind : padKind;
  // In English the kinds have 11 and 10 characters, so the column is 14 wide and they get 3 and 4
  // spaces. The padding cannot go negative, because the longer kind sets the width.
  const std::size_t column = std::max(characters(loaderKind), characters(padKind)) + 3;
  return kind + std::string(column - characters(kind), ' ') + node + "  " +
         (openable ? words::tr("can be opened") : words::tr("no permission"));
}

}  // namespace

// Borrows the global state record the exchange functions work on, so it must leave the record
// without a handle and the phase Idle. True means the boot loader answered, even if its
// identification text is unknown.
bool Session::probe(const std::string& node) {
  // Returns false so that each failure below can be reported and returned in one statement.
  auto report = [this, &node](const ErrorWords& problem, const std::string& detail) {
    const std::string text = wordsThenDetail(problem, detail);
    output_.event(
        "probe",
        {{"node", QString::fromStdString(node)},
         {"error", QString::fromStdString(text)},
         {"code", QString::fromUtf8(problem.code.data(), qsizetype(problem.code.size()))}},
        "  " + node + ": " + personWordsThenDetail(problem, detail));
    return false;
  };
  const HANDLE handle = openNode(node);
  if (handle == INVALID_HANDLE_VALUE) return report(code::kProbeNotOpened, {});
  // Another program's connection must not see a single request from this one: its packet
  // counter would be reset under it.
  if (!platform::LockDevice(handle) && GetLastError() == ERROR_LOCK_VIOLATION) {
    // Only a lock violation means another program's claim; a lock that fails for another reason
    // does not stop the probe. status() reads nodesInUse_ after the listing to choose its exit
    // code.
    CloseHandle(handle);
    nodesInUse_.push_back(node);
    return report(code::kProbeInUse, {});
  }

  // The first exchanges of the connect sequence and nothing after them: no part ID, no
  // configuration, no flash size, no image, and never "run APROM".
  phase_ = Phase::Probing;
  connectionEnded_ = false;
  CloseHandle(state.deviceHandle);
  state.deviceHandle = handle;
  // This is what keeps disconnect() below from sending anything: without a connection it only
  // closes the handle.
  state.connected = false;
  state.packetNumber = 1;
  state.currentCommand = isp::kCmdGetVersion;
  Sleep(kSettleMs);
  // The first sync may fail once, then one more must succeed. Failure, success, success goes on to
  // the version request; two failures at the start end it, and the remaining exchanges are
  // skipped.
  bool answered = syncPacketNumber() || syncPacketNumber();
  answered = answered && syncPacketNumber();
  answered = answered && sendCommand(isp::kCmdGetVersion);
  std::uint8_t version = 0;
  std::array<std::uint8_t, 12> identification{};
  // A signal during the exchanges may have ended the connection, and then the reply is not read.
  if (answered && !connectionEnded_) {
    // The version is the first payload byte and the identification the 12 bytes after it, at
    // payload offsets 1 to 12.
    version = isp::replyByte(isp::kPacketPayload);
    for (std::size_t i = 0; i < identification.size(); ++i)
      identification[i] = isp::replyByte(isp::kPacketPayload + 1 + i);
  }
  ::disconnect();  // not connected: the handle is closed, nothing is sent
  state.deviceHandle = HANDLE{};
  phase_ = Phase::Idle;
  // Tested before the missing answer, because ending the connection can itself make an exchange
  // fail, and that is not the boot loader's silence.
  if (connectionEnded_) return report(code::kProbeInterrupted, {});
  if (!answered)
    return report(code::kProbeNoAnswer, "read status " + std::to_string(state.readStatus));
  // Adds the version to the current device before the probe event goes out. There may be no
  // current device, so the pointer is tested.
  if (Output::Device* device = output_.device()) device->loaderVersion = version;

  char versionText[8];
  // Two hex digits with a leading zero: version 5 becomes "0x05".
  std::snprintf(versionText, sizeof versionText, "0x%02X", version);
  const std::string text = printableIdentification(identification);
  QJsonObject fields{{"node", QString::fromStdString(node)},
                     {"loaderVersion", versionText},
                     {"identification", QString::fromStdString(text)}};
  std::string line;
  // The lookup uses the raw bytes; the printable text is only for display.
  if (const HardwareVariant* variant = findVariant(identification.data())) {
    if (Output::Device* device = output_.device()) device->variant = variant->variantIndex;
    fields.insert("variant", variant->variantIndex);
    fields.insert("caption", variant->caption);
    line = words::format(words::tr("{node}: boot loader {version}, {identification}: an update "
                                   "would program variant {variant} ({caption})"),
                         {words::Value("node", node), words::Value("version", versionText),
                          words::Value("identification", text),
                          words::Value("variant", std::to_string(variant->variantIndex)),
                          words::Value("caption", variant->caption)});
  } else {
    // An explicit null tells a script that the boot loader was asked and matched no variant,
    // unlike a missing field.
    fields.insert("variant", QJsonValue::Null);
    line = words::format(words::tr("{node}: boot loader {version}, {identification}: not a known "
                                   "identification text; an update would refuse it"),
                         {words::Value("node", node), words::Value("version", versionText),
                          words::Value("identification", text)});
  }
  line = "  " + line;
  output_.event("probe", fields, line);
  return true;
}

// Lists each device, then picks one exit code. Missing permission goes before a boot loader in
// use, and that before a probe without an answer. With nothing attached the result is still
// success.
int Session::status() {
  int found = 0;
  std::vector<std::string> denied;
  bool probesAnswered = true;
  for (const platform::InterfaceAccess& entry : platform::interfaceAccess()) {
    const bool loader = entry.vendorId == kLoaderVendorId && entry.productId == kLoaderProductId;
    const bool pad = entry.vendorId == kPadVendorId && entry.productId == kPadProductId;
    if (!loader && !pad) continue;
    ++found;
    bool openable = false;
    if (entry.access != platform::Access::Denied) {
      // The open itself has the last word (the system may not have said).
      const HANDLE handle = openNode(entry.path);
      openable = handle != INVALID_HANDLE_VALUE;
      CloseHandle(handle);
    }
    if (!openable) denied.push_back(entry.path);
    output_.setDevice({entry.path, entry.port, entry.vendorId, entry.productId, {}, {}});
    output_.event("device",
                  {{"kind", loader ? "bootLoader" : "controller"},
                   {"node", QString::fromStdString(entry.path)},
                   {"access", openable ? "granted" : "denied"}},
                  deviceLine(loader, entry.path, openable));
    // probe() stands left of the &&, so a boot loader is still asked after an earlier one has
    // failed, while one failure keeps the result false.
    if (loader && openable && options_.probe) probesAnswered = probe(entry.path) && probesAnswered;
    output_.clearDevice();
    letEventsThrough();
    // A signal ends the listing here, without the closing status event.
    if (interrupted_) return interruptedExitCode();
  }
  if (found == 0) output_.note(words::tr("No controller and no boot loader is attached."));
  output_.event("status", {{"attached", found}, {"withoutAccess", int(denied.size())}}, {});
  if (!denied.empty()) {
    QJsonArray nodes;
    for (const std::string& node : denied) nodes.append(QString::fromStdString(node));
    const std::string hint = platform::accessHint();
    std::string list;
    for (const std::string& node : denied) list += (list.empty() ? "" : ", ") + node;
    output_.error(code::kNoPermissionListed, list,
                  {{"nodes", nodes}, {"hint", QString::fromStdString(hint)}}, hint);
    return kExitNoPermission;
  }
  // Must come before the last return: a probe that met a claimed boot loader also cleared
  // probesAnswered, and would otherwise end in the general failure code.
  if (!nodesInUse_.empty()) {
    std::string list;
    for (const std::string& node : nodesInUse_) list += (list.empty() ? "" : ", ") + node;
    return loaderInUse(list);
  }
  return probesAnswered ? kExitSuccess : kExitUpdateFailed;
}

}  // namespace flash
