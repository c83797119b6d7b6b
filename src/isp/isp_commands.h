// The ISP command routines and the one way a boot-loader connection ends.
#pragma once

#include <cstdint>

// A request with `code` and no payload; sets state.currentCommand. The reply is then in
// state.rxReport.
bool sendCommand(std::uint32_t code);
// 0xA4 with the packet number repeated in its payload.
bool syncPacketNumber();
// 0xC8 over [address, address + length): the boot loader's 16-bit sum of its flash there.
// `checksum` is left unchanged on failure.
bool readChecksum(std::uint32_t address, std::uint32_t length, std::uint16_t* checksum);
// 0xAB: the chip leaves the boot loader and starts its application. No reply is read.
void runAprom();
// Ends the connection: "run APROM" if the connect sequence had completed, closes the
// handle and leaves the invalid-handle value in it; packet number back to 1. Safe in any
// state. A request to end (below) made while it runs asks for nothing more.
void disconnect();
// How a handler that runs inside a wait (a confirmed close, a signal) ends the connection.
// During an Update run it is a request: the run sees it within one wait slice, sends nothing
// more and ends through its one exit (disconnect). With no run going on it is disconnect().
void endConnectionFromHandler();
// How a handler that runs inside a wait ends the connection when the program may not live to
// see the run resume (the end of the user's session): the transfers outstanding are cancelled
// and awaited, then disconnect() sends "run APROM" and closes, all before this returns. The
// run, when it resumes, finds the connection ended: it sends nothing more and ends through its
// exit, which has nothing left to do. Nothing happens while disconnect() is under way already.
void endConnectionAtOnce();
