#pragma once

#include <QByteArray>

// What a print job and the program say to each other, one line at a time, over the job's
// standard input (a socket):
//   job -> program: "answered", "page <layout>", "job <id>", "done",
//                   "failed <fails the rest: 0|1> <operation> <reason>" (both percent-encoded);
//   program -> job: "document <size>" and that many bytes of the page.
// The program ends a job by shutting its side of the socket; the job ends with its side.
namespace korvel::protocol {

constexpr const char* Argument = "--print-job";
constexpr int Channel = 0;

constexpr const char* Answered = "answered";
constexpr const char* Page = "page";
constexpr const char* Job = "job";
constexpr const char* Done = "done";
constexpr const char* Failed = "failed";
constexpr const char* Document = "document";

// Sends every byte, or false once the other side has gone; never raises SIGPIPE.
[[nodiscard]] bool sendAll(int socket, const QByteArray& bytes);

} // namespace korvel::protocol
