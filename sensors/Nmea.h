// NMEA 0183 sentences as the track files hold them: RMC and GGA for each fix, and one sentence of
// our own for an impact, which NMEA readers skip as an unknown proprietary sentence:
//
//   $PTVRI,hhmmss.ss,ddmmyy,<peak in g>,<source>*CS
//
// ("P" for proprietary, "TVR" our maker code, "I" impact; source ACC for the accelerometer, GPS
// for a hard stop seen in the speed). Every sentence carries its checksum; parsing refuses a line
// whose checksum does not match, so a torn or garbled line is skipped rather than misread.
//
// Threads: no state; any thread.
#pragma once

#include "sensors/GpsFix.h"

#include <cstdint>
#include <string>

namespace Nmea {

// The XOR of the characters between '$' and '*', as two upper-case hex digits.
std::string Checksum(const std::string& body);
// "$" body "*" checksum "\r\n".
std::string Sentence(const std::string& body);

// RMC and GGA for a fix; a fix without a position gives an RMC with status V (void), which marks
// a fix loss in the track.
std::string FixSentences(const GpsFix& fix);

enum class ImpactSource { Accelerometer, GpsStop };
const char* SourceCode(ImpactSource source); // "ACC", "GPS"
ImpactSource SourceFromCode(const std::string& code); // "GPS" a hard stop, anything else the accelerometer
const char* SourceText(ImpactSource source); // "accelerometer", "hard stop in the GPS speed"
std::string ImpactSentence(uint64_t time, double peakG, ImpactSource source);

struct Parsed {
    enum class Kind { None, Rmc, Gga, Impact };
    Kind kind = Kind::None;
    GpsFix fix;       // Rmc: time, position, speed, heading (mode NoFix for a void RMC); Gga: time of
                      // day only (date 1601-01-01), position, altitude, satellites
    double peakG = 0; // Impact
    ImpactSource source = ImpactSource::Accelerometer;
};

// One line (with or without its line end); Kind::None for anything else, a bad checksum, or
// fields out of range.
Parsed Parse(const std::string& line);

} // namespace Nmea
