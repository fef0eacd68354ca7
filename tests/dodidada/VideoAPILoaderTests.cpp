// Loading the codec library: the real one beside the test program, a missing one, one that
// lacks an entry, and a stand-in that shows the table is filled from the library by name.
#include "dodidada/dodidada.h"
#include "platform/LastError.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> traced;
void TraceInto(int level, const std::string& message) { traced.push_back(std::to_string(level) + " " + message); }

struct TraceCapture {
    TraceCapture()
    {
        traced.clear();
        platform::SetTraceSink(TraceInto);
    }
    ~TraceCapture() { platform::SetTraceSink(nullptr); }
};

bool TableFilled(const VideoAPI& api)
{
    return api.Encoder.New && api.Encoder.Release && api.Encoder.Encode && api.Encoder.GetData &&
           api.Encoder.GetState && api.Decoder.New && api.Decoder.Release && api.Decoder.Decode &&
           api.Decoder.GetData && api.Decoder.GetStride && api.Decoder.GetFormat && api.Decoder.GetState;
}

} // namespace

TEST(VideoAPILoader, LoadsTheCodecLibraryBesideTheProgram)
{
    VideoAPI api{};
    VideoAPIHandle handle;
    ASSERT_TRUE(GetVideoAPI(&api, &handle));
    EXPECT_TRUE(handle.IsLoaded());
    EXPECT_TRUE(TableFilled(api));
    EXPECT_EQ(VideoAPI::YUV420, 0);

    // The caller frees the library; loading again into a held handle replaces it cleanly.
    VideoAPI again{};
    ASSERT_TRUE(GetVideoAPI(&again, &handle));
    handle.Reset();
    EXPECT_FALSE(handle.IsLoaded());
}

TEST(VideoAPILoader, FillsTheTableFromTheLibraryAndInitialisesItOnce)
{
    VideoAPI api{};
    VideoAPIHandle handle;
    ASSERT_TRUE(LoadVideoAPI("libdodidada_complete.so", &api, &handle));
    ASSERT_TRUE(TableFilled(api));
    EXPECT_STREQ(api.Encoder.GetState(nullptr), "fixture");
    EXPECT_STREQ(api.Decoder.GetState(nullptr), "fixture");

    // Ask the already loaded stand-in how often its initialisation ran.
    void* same = ::dlopen("libdodidada_complete.so", RTLD_NOW | RTLD_NOLOAD);
    if (!same) {
        same = ::dlopen((std::string(BUILD_BIN_DIR) + "/libdodidada_complete.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    ASSERT_NE(same, nullptr);
    auto count = reinterpret_cast<int (*)()>(::dlsym(same, "FixtureInitialisations"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    ::dlclose(same);
}

struct FailedLoad {
    const char* fileName;
    uint32_t lastError;
};

void PrintTo(const FailedLoad& load, std::ostream* out) { *out << load.fileName; }

class VideoAPILoaderFailure : public testing::TestWithParam<FailedLoad> {};

TEST_P(VideoAPILoaderFailure, LeavesNothingLoadedAndSetsTheLastError)
{
    VideoAPI api{};
    VideoAPIHandle handle;
    ASSERT_TRUE(GetVideoAPI(&api, &handle)); // a handle that already holds a library
    const VideoAPI before = api;

    platform::SetLastError(0);
    EXPECT_FALSE(LoadVideoAPI(GetParam().fileName, &api, &handle));
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_EQ(platform::GetLastError(), GetParam().lastError);
    EXPECT_EQ(api.Encoder.New, before.Encoder.New); // the table is left as it was
    EXPECT_EQ(api.Decoder.GetState, before.Decoder.GetState);
}

INSTANTIATE_TEST_SUITE_P(Libraries, VideoAPILoaderFailure,
                         testing::Values(FailedLoad{"libdodidada_nowhere.so", platform::ERROR_MOD_NOT_FOUND_CODE},
                                         FailedLoad{"libdodidada_incomplete.so", platform::ERROR_PROC_NOT_FOUND_CODE}));

TEST(VideoAPILoader, NullTableIsAFailedCheck)
{
    TraceCapture capture;
    VideoAPIHandle handle;
    EXPECT_FALSE(GetVideoAPI(nullptr, &handle));
    EXPECT_FALSE(handle.IsLoaded());
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "4 Assert failed.\nCondition: api");
}
