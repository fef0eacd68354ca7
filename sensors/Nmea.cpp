// Writing and reading the NMEA sentences of the track files.
#include "sensors/Nmea.h"

#include "platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace Nmea {

namespace {

constexpr uint64_t kUnitsPerSecond = platform::kFileTimeUnitsPerSecond;

// "hhmmss.ss" and "ddmmyy" of a file time (UTC); false for a time the calendar cannot show.
bool TimeFields(uint64_t time, std::string& clock, std::string& date)
{
    platform::SystemTime t;
    // On a zero or unconvertible time, clock and date stay as they were and the caller gets empty
    // fields.
    if (time == 0 || !platform::FileTimeToSystemTime(time, t)) {
        return false;
    }
    // The part below a whole second is truncated to hundredths, never rounded, so the clock cannot
    // read .100.
    const unsigned hundredths = static_cast<unsigned>((time % kUnitsPerSecond) / (kUnitsPerSecond / 100));
    char text[32];
    std::snprintf(text, sizeof text, "%02u%02u%02u.%02u", t.hour, t.minute, t.second, hundredths);
    clock = text;
    std::snprintf(text, sizeof text, "%02u%02u%02u", t.day, t.month, t.year % 100u);
    date = text;
    return true;
}

// "ddmm.mmmmm,N" or "dddmm.mmmmm,E": degrees and decimal minutes, five decimals (about 2 cm).
std::string Coordinate(double degrees, bool latitude)
{
    const char hemisphere = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
    double magnitude = std::fabs(degrees);
    // Example: -33.5 gives 'S', whole 33 and minutes 30.0, printed "3330.00000,S".
    int whole = static_cast<int>(magnitude);
    double minutes = (magnitude - whole) * 60.0;
    if (minutes >= 59.999995) { // would print as 60.00000
        // The carry goes into the degree, so 12.9999999 prints as 1300.00000 rather than
        // 1260.00000.
        whole += 1;
        minutes = 0;
    }
    char text[32];
    // Width 8 with zero padding keeps two digits before the minutes' point ("05.12345"); latitude
    // degrees take two digits, longitude three.
    std::snprintf(text, sizeof text, latitude ? "%02d%08.5f,%c" : "%03d%08.5f,%c", whole, minutes, hemisphere);
    return text;
}

// Every comma splits and empty fields are kept: "A,,B" gives three fields, and an empty body gives
// one empty field, so f[0] always exists in Parse.
std::vector<std::string> Fields(const std::string& body)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        const size_t comma = body.find(',', at);
        fields.push_back(body.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

bool Number(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed and finite: "12a", "inf" and "nan" are refused.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Exactly count decimal digits from at; a sign or a space fails.
bool Digits(const std::string& text, size_t at, size_t count, int& value)
{
    if (text.size() < at + count) {
        return false;
    }
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "ddmm.mmmm" and a hemisphere letter into signed degrees.
bool ParseCoordinate(const std::string& text, const std::string& hemisphere, bool latitude, double& degrees)
{
    double value = 0;
    // A negative value is refused because the sign comes only from the hemisphere letter.
    if (!Number(text, value) || value < 0 || hemisphere.size() != 1) {
        return false;
    }
    // Example: "4807.038" gives whole 48 and minutes 7.038, so degrees is 48.1173.
    const double whole = std::floor(value / 100.0);
    const double minutes = value - whole * 100.0;
    if (minutes >= 60.0) {
        return false;
    }
    degrees = whole + minutes / 60.0;
    const char h = hemisphere[0];
    if (latitude ? (h != 'N' && h != 'S') : (h != 'E' && h != 'W')) {
        return false;
    }
    if (h == 'S' || h == 'W') {
        degrees = -degrees;
    }
    return degrees >= -(latitude ? 90.0 : 180.0) && degrees <= (latitude ? 90.0 : 180.0);
}

// Seconds into the day from "hhmmss[.ss]", in file-time units.
bool ParseClock(const std::string& text, uint64_t& units)
{
    // A second of 60 is let through for a leap second.
    int hour = 0, minute = 0, second = 0;
    if (!Digits(text, 0, 2, hour) || !Digits(text, 2, 2, minute) || !Digits(text, 4, 2, second) || hour > 23 ||
        minute > 59 || second > 60) {
        return false;
    }
    double fraction = 0;
    if (text.size() > 6) {
        // "0" is put in front so ".25" reads as 0.25 s; anything after the six digits must begin
        // with a point.
        if (text[6] != '.' || !Number("0" + text.substr(6), fraction)) {
            return false;
        }
    }
    units = static_cast<uint64_t>((hour * 3600 + minute * 60 + second) * kUnitsPerSecond +
                                  std::llround(fraction * kUnitsPerSecond));
    return true;
}

// File time of midnight UTC of "ddmmyy" (years 1980..2079, as receivers mean them).
bool ParseDate(const std::string& text, uint64_t& midnight)
{
    int day = 0, month = 0, year = 0;
    // The day is only bounded here; timegm below tells a day the month does not have.
    if (text.size() != 6 || !Digits(text, 0, 2, day) || !Digits(text, 2, 2, month) || !Digits(text, 4, 2, year) ||
        day < 1 || day > 31 || month < 1 || month > 12) {
        return false;
    }
    tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    // Two-digit years below 80 are 20xx, the rest 19xx: 79 is 2079, 80 is 1980.
    t.tm_year = (year < 80 ? 2000 + year : 1900 + year) - 1900;
    const time_t seconds = timegm(&t);
    if (seconds < 0 || t.tm_mday != day) { // 31 February normalised into March
        return false;
    }
    // Unix seconds are moved to the file-time epoch before scaling to units.
    midnight = (static_cast<uint64_t>(seconds) + platform::kFileTimeUnixEpochSeconds) * kUnitsPerSecond;
    return true;
}

} // namespace

std::string Checksum(const std::string& body)
{
    unsigned sum = 0;
    for (unsigned char c : body) {
        sum ^= c;
    }
    char text[4];
    std::snprintf(text, sizeof text, "%02X", sum & 0xFF);
    return text;
}

std::string Sentence(const std::string& body) { return "$" + body + "*" + Checksum(body) + "\r\n"; }

// Without a usable time the clock and date fields come out empty, which Parse later refuses.
std::string FixSentences(const GpsFix& fix)
{
    std::string clock, date;
    const bool timed = TimeFields(fix.time, clock, date);
    if (!fix.HasPosition()) {
        // The void RMC leaves every position, speed and heading field empty, with mode indicator
        // N.
        return Sentence("GPRMC," + clock + ",V,,,,,,," + date + ",,,N");
    }
    char number[32];
    std::string rmc = "GPRMC," + clock + ",A," + Coordinate(fix.latitude, true) + "," + Coordinate(fix.longitude, false) + ",";
    if (fix.HasSpeed()) {
        std::snprintf(number, sizeof number, "%.2f", fix.speed * GpsUnits::kKnotsPerMetrePerSecond);
        rmc += number;
    }
    rmc += ",";
    if (std::isfinite(fix.heading)) {
        std::snprintf(number, sizeof number, "%.1f", fix.heading);
        rmc += number;
    }
    rmc += "," + (timed ? date : std::string()) + ",,,A";
    // GGA always reports quality 1 once a position exists; HDOP and geoid fields stay empty.
    std::string gga = "GPGGA," + clock + "," + Coordinate(fix.latitude, true) + "," + Coordinate(fix.longitude, false) + ",1,";
    std::snprintf(number, sizeof number, "%02d,,", fix.satellites);
    gga += number;
    // Altitude is written only for a 3D fix, so reading the line back gives Fix2D when it is
    // absent.
    if (fix.mode == GpsFix::Mode::Fix3D && std::isfinite(fix.altitude)) {
        std::snprintf(number, sizeof number, "%.1f", fix.altitude);
        gga += number;
    }
    gga += ",M,,M,,";
    return Sentence(rmc) + Sentence(gga);
}

const char* SourceCode(ImpactSource source) { return source == ImpactSource::GpsStop ? "GPS" : "ACC"; }

ImpactSource SourceFromCode(const std::string& code)
{
    return code == "GPS" ? ImpactSource::GpsStop : ImpactSource::Accelerometer;
}

const char* SourceText(ImpactSource source)
{
    return source == ImpactSource::GpsStop ? "hard stop in the GPS speed" : "accelerometer";
}

std::string ImpactSentence(uint64_t time, double peakG, ImpactSource source)
{
    std::string clock, date;
    // The result of TimeFields is not checked; with an empty clock and date, Parse refuses the
    // sentence.
    TimeFields(time, clock, date);
    char g[32];
    std::snprintf(g, sizeof g, "%.2f", peakG);
    return Sentence("PTVRI," + clock + "," + date + "," + g + "," + SourceCode(source));
}

Parsed Parse(const std::string& line)
{
    Parsed out;
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const size_t star = text.rfind('*');
    // The star must be followed by exactly two characters; the shortest accepted line is "$*" plus
    // a checksum, with an empty body.
    if (text.size() < 4 || text[0] != '$' || star == std::string::npos || star + 3 != text.size()) {
        return out;
    }
    const std::string body = text.substr(1, star - 1);
    // The string comparison is case-sensitive, so a checksum in lower-case hex is refused.
    if (Checksum(body) != text.substr(star + 1)) {
        return out;
    }
    const std::vector<std::string> f = Fields(body);
    // For a first field of five or more characters only its last three count, so "GPRMC" and
    // "GNRMC" both read as RMC.
    const std::string type = f[0].size() >= 5 ? f[0].substr(f[0].size() - 3) : f[0];
    // out stays Kind::None for every refusal; parsed is returned only once fully filled, so a
    // half-read line never comes out.
    Parsed parsed;
    if (f[0] == "PTVRI" && f.size() >= 5) {
        uint64_t clock = 0, midnight = 0;
        double g = 0;
        if (!ParseClock(f[1], clock) || !ParseDate(f[2], midnight) || !Number(f[3], g) || g < 0 ||
            (f[4] != "ACC" && f[4] != "GPS")) {
            return out;
        }
        parsed.kind = Parsed::Kind::Impact;
        parsed.fix.time = midnight + clock;
        parsed.peakG = g;
        parsed.source = SourceFromCode(f[4]);
        return parsed;
    }
    // Ten fields are needed because the date is field 9.
    if (type == "RMC" && f.size() >= 10) {
        uint64_t clock = 0, midnight = 0;
        if (!ParseClock(f[1], clock) || !ParseDate(f[9], midnight)) {
            return out;
        }
        parsed.kind = Parsed::Kind::Rmc;
        parsed.fix.time = midnight + clock;
        // NoFix is set before the status is checked, so a void RMC still carries its time.
        parsed.fix.mode = GpsFix::Mode::NoFix;
        if (f[2] != "A") {
            return parsed; // a void fix: the receiver has no position
        }
        double knots = 0, heading = 0;
        if (!ParseCoordinate(f[3], f[4], true, parsed.fix.latitude) ||
            !ParseCoordinate(f[5], f[6], false, parsed.fix.longitude)) {
            return out;
        }
        parsed.fix.mode = GpsFix::Mode::Fix2D;
        // A missing or negative speed leaves the speed unset instead of refusing the line.
        if (Number(f[7], knots) && knots >= 0) {
            parsed.fix.speed = knots / GpsUnits::kKnotsPerMetrePerSecond;
        }
        if (Number(f[8], heading)) {
            parsed.fix.heading = heading;
        }
        return parsed;
    }
    if (type == "GGA" && f.size() >= 10) {
        uint64_t clock = 0;
        double satellites = 0, altitude = 0;
        // A fix quality that is empty or "0" means no position, and the line is refused.
        if (!ParseClock(f[1], clock) || f[6].empty() || f[6] == "0" || !ParseCoordinate(f[2], f[3], true, parsed.fix.latitude) ||
            !ParseCoordinate(f[4], f[5], false, parsed.fix.longitude)) {
            return out;
        }
        parsed.kind = Parsed::Kind::Gga;
        // GGA has no date, so this is only the time of day.
        parsed.fix.time = clock;
        parsed.fix.mode = GpsFix::Mode::Fix2D;
        if (Number(f[7], satellites)) {
            // The satellite count is truncated to an integer.
            parsed.fix.satellites = static_cast<int>(satellites);
        }
        if (Number(f[9], altitude)) {
            parsed.fix.altitude = altitude;
            parsed.fix.mode = GpsFix::Mode::Fix3D;
        }
        return parsed;
    }
    return out;
}

} // namespace Nmea
