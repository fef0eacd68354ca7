// NMEA sentences: what the track files hold reads back as it was written, and damaged lines are
// refused rather than misread.
#include "sensors/Nmea.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {

// 2024-05-17 08:00:05.25 UTC as a file time.
constexpr uint64_t kTime = (1715932805ull + platform::kFileTimeUnixEpochSeconds) * platform::kFileTimeUnitsPerSecond + 2500000;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits only on '\n', so each line keeps its '\r' for the CR LF check.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A NaN altitude gives a 2D fix and a finite one a 3D fix. Time, heading and satellites are the
// same in every case.
GpsFix Fix(double lat, double lon, double speed, double altitude)
{
    GpsFix fix;
    fix.mode = std::isfinite(altitude) ? GpsFix::Mode::Fix3D : GpsFix::Mode::Fix2D;
    fix.time = kTime;
    fix.latitude = lat;
    fix.longitude = lon;
    fix.speed = speed;
    fix.heading = 271.5;
    fix.altitude = altitude;
    fix.satellites = 7;
    return fix;
}

TEST(NmeaTest, FixesReadBackAsWritten)
{
    const GpsFix cases[] = {
        Fix(52.52010, 13.40490, 24.17, 34.0),     // north-east, 87 km/h, 3D
        Fix(-33.86882, -151.20929, 0, NAN),       // south-west, standing, 2D: no height in the GGA
        Fix(0.000001, 179.999999, NAN, 12.5),     // no speed; minutes that round up to a whole degree
    };
    for (const GpsFix& fix : cases) {
        SCOPED_TRACE(std::to_string(fix.latitude) + " " + std::to_string(fix.longitude));
        // A fix with a position is written as an RMC line followed by a GGA line.
        const std::vector<std::string> lines = Lines(Nmea::FixSentences(fix));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].back(), '\r') << "NMEA lines end with CR LF";
        const Nmea::Parsed rmc = Nmea::Parse(lines[0]);
        ASSERT_EQ(rmc.kind, Nmea::Parsed::Kind::Rmc);
        EXPECT_EQ(rmc.fix.time, kTime);
        EXPECT_NEAR(rmc.fix.latitude, fix.latitude, 1e-6);
        // Size and sign are compared apart. The sign check expects no minus at -180, where west
        // and east meet.
        EXPECT_NEAR(std::fabs(rmc.fix.longitude), std::fabs(fix.longitude), 1e-6);
        EXPECT_EQ(rmc.fix.longitude < 0, fix.longitude < 0 && fix.longitude > -180);
        // A missing speed must read back as missing, not as zero.
        EXPECT_EQ(std::isfinite(rmc.fix.speed), std::isfinite(fix.speed));
        if (std::isfinite(fix.speed)) {
            EXPECT_NEAR(rmc.fix.speed, fix.speed, 0.01);
        }
        EXPECT_NEAR(rmc.fix.heading, 271.5, 0.05);
        const Nmea::Parsed gga = Nmea::Parse(lines[1]);
        ASSERT_EQ(gga.kind, Nmea::Parsed::Kind::Gga);
        // GGA holds no date, so its time is the file time's remainder within one day.
        EXPECT_EQ(gga.fix.time, kTime % (86400 * platform::kFileTimeUnitsPerSecond)) << "time of day only";
        EXPECT_EQ(gga.fix.satellites, 7);
        EXPECT_EQ(std::isfinite(gga.fix.altitude), std::isfinite(fix.altitude));
    }
}

TEST(NmeaTest, AFixLossIsAVoidRmcAndAnImpactHasItsOwnSentence)
{
    GpsFix lost;
    lost.mode = GpsFix::Mode::NoFix;
    lost.time = kTime;
    // A fix loss is written as one RMC line, with the time but no position.
    const std::vector<std::string> lines = Lines(Nmea::FixSentences(lost));
    ASSERT_EQ(lines.size(), 1u);
    const Nmea::Parsed rmc = Nmea::Parse(lines[0]);
    ASSERT_EQ(rmc.kind, Nmea::Parsed::Kind::Rmc);
    EXPECT_EQ(rmc.fix.time, kTime);
    EXPECT_FALSE(rmc.fix.HasPosition());

    // 3.456 g is written rounded to two decimals, 3.46, and GpsStop is written as GPS, after the
    // time and the date as RMC writes them.
    const std::string impact = Nmea::ImpactSentence(kTime, 3.456, Nmea::ImpactSource::GpsStop);
    // rfind at position 0 checks that the line starts with this text. The checksum after '*' is
    // left out.
    EXPECT_EQ(impact.rfind("$PTVRI,080005.25,170524,3.46,GPS*", 0), 0u) << impact;
    const Nmea::Parsed parsed = Nmea::Parse(impact);
    ASSERT_EQ(parsed.kind, Nmea::Parsed::Kind::Impact);
    EXPECT_EQ(parsed.fix.time, kTime);
    EXPECT_DOUBLE_EQ(parsed.peakG, 3.46);
    EXPECT_EQ(parsed.source, Nmea::ImpactSource::GpsStop);
}

TEST(NmeaTest, DamagedLinesAreRefused)
{
    // A sentence of the test drive, as a receiver sends it.
    const std::string good = "$GPRMC,080000.00,A,5231.20600,N,01324.29400,E,0.00,90.0,170524,,,A*50";
    const Nmea::Parsed parsed = Nmea::Parse(good);
    ASSERT_EQ(parsed.kind, Nmea::Parsed::Kind::Rmc);
    // Degrees plus minutes over sixty: 52 + 31.206 / 60 = 52.5201.
    EXPECT_NEAR(parsed.fix.latitude, 52.52010, 1e-9);
    EXPECT_NEAR(parsed.fix.longitude, 13.40490, 1e-9);

    // Adds a correct checksum, so each of these lines is refused for its fields rather than its
    // sum.
    auto withSum = [](const std::string& body) { return "$" + body + "*" + Nmea::Checksum(body); };
    const std::string bad[] = {
        "",
        "garbage \x01\xff",
        good.substr(0, good.size() - 1),                                  // cut inside the checksum
        good.substr(0, 30),                                               // cut halfway
        "$GPRMC,080000.00,A,5231.20600,N,01324.29400,E,0.00,90.0,170524,,,A*51", // one bit flipped
        "GPRMC,080000.00,A,5231.20600,N,01324.29400,E,0.00,90.0,170524,,,A*50",  // no '$'
        withSum("GPRMC,080000.00,A,5261.00000,N,01324.29400,E,0.00,90.0,170524,,,A"), // 61 minutes
        withSum("GPRMC,080000.00,A,9130.00000,N,01324.29400,E,0.00,90.0,170524,,,A"), // beyond the pole
        withSum("GPRMC,080000.00,A,5231.20600,X,01324.29400,E,0.00,90.0,170524,,,A"), // no hemisphere
        withSum("GPRMC,250000.00,A,5231.20600,N,01324.29400,E,0.00,90.0,170524,,,A"), // hour 25
        withSum("GPRMC,080000.00,A,5231.20600,N,01324.29400,E,0.00,90.0,310224,,,A"), // 31 February
        withSum("GPRMC,080000.00,A"),                                     // fields missing
        withSum("PTVRI,080005.25,170524,-1,ACC"),                          // negative impact
        withSum("PTVRI,080005.25,170524,2.0,XYZ"),                         // unknown source
        withSum("GPGGA,080000.00,5231.20600,N,01324.29400,E,0,00,,,M,,M,,"), // GGA without a fix
    };
    for (const std::string& line : bad) {
        // Every damaged line must give kind None rather than a partly read fix.
        EXPECT_EQ(Nmea::Parse(line).kind, Nmea::Parsed::Kind::None) << line;
    }
}

} // namespace
