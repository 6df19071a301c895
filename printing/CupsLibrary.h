#pragma once

#include <cups/cups.h>

namespace korvel::cupsclient {

// libcups is loaded on the first print rather than with the program: it brings a chain of
// libraries (TLS, Kerberos, service discovery) that most sessions never use. The header gives
// the types; every function is taken from the library once it is loaded, and kept.
struct CupsLibrary {
    decltype(&::cupsCancelJob2) cupsCancelJob2;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;
    decltype(&::cupsCreateJob) cupsCreateJob;
    decltype(&::cupsDoRequest) cupsDoRequest;
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::cupsFinishDocument) cupsFinishDocument;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsGetDestMediaDefault) cupsGetDestMediaDefault;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsGetOption) cupsGetOption;
    decltype(&::cupsLastError) cupsLastError;
    decltype(&::cupsLastErrorString) cupsLastErrorString;
    decltype(&::cupsServer) cupsServer;
    decltype(&::cupsSetServer) cupsSetServer;
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2;
    decltype(&::cupsStartDocument) cupsStartDocument;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::httpClose) httpClose;
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::httpError) httpError;
    decltype(&::httpGetFd) httpGetFd;
    decltype(&::httpGetStatus) httpGetStatus;
    decltype(&::httpSetTimeout) httpSetTimeout;
    decltype(&::ippAddString) ippAddString;
    decltype(&::ippDelete) ippDelete;
    decltype(&::ippErrorString) ippErrorString;
    decltype(&::ippFindAttribute) ippFindAttribute;
    decltype(&::ippGetInteger) ippGetInteger;
    decltype(&::ippNewRequest) ippNewRequest;
    decltype(&::ippPort) ippPort;
    decltype(&::httpStatus) httpStatus;
    decltype(&::pwgMediaForPWG) pwgMediaForPWG;
};

// Loads libcups on first use; null while it cannot be loaded, so that installing it later makes
// the next print work. Once loaded it stays for the life of the process.
[[nodiscard]] const CupsLibrary* loadCups();
// The loaded library; only called once a print has loaded it.
[[nodiscard]] const CupsLibrary& cups();

struct HttpClose {
    void operator()(http_t* http) const { cups().httpClose(http); }
};
struct DestFree {
    void operator()(cups_dest_t* dest) const { cups().cupsFreeDests(1, dest); }
};
struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cups().cupsFreeDestInfo(info); }
};
struct IppFree {
    void operator()(ipp_t* ipp) const { cups().ippDelete(ipp); }
};

} // namespace korvel::cupsclient
