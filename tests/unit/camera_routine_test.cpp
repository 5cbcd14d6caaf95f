// The application's camera routine: who calls it with and without the
// overlay, what it is shown, and what the frame gets afterwards.
#include "runtime_fixture.h"

#include <vector>

namespace {

using CameraRoutineTest = RuntimeTest;
using Frame = std::vector<uint8_t>;

// What the routine was handed, frame by frame.
struct Seen {
    const unsigned char *yuv;
    int width, height;
    Frame bytes;
};
std::vector<Seen> seen;

void Watch(const unsigned char *yuv, int width, int height)
{
    seen.push_back({yuv, width, height, Frame(yuv, yuv + CAMERA_FRAME_BYTES)});
}

// The firmware's call of whatever per-frame routine is attached.
void Deliver(Frame &f, unsigned long w = CAMERA_WIDTH, unsigned long h = CAMERA_HEIGHT)
{
    ASSERT_NE(fake::fw().video_proc, 0u) << "no per-frame routine attached";
    reinterpret_cast<void (*)(unsigned long, unsigned long, unsigned long)>(fake::fw().video_proc)(
        reinterpret_cast<uintptr_t>(f.data()), w, h);
}

Frame Camera()
{
    Frame f(CAMERA_FRAME_BYTES);
    for (size_t i = 0; i < f.size(); i++) f[i] = static_cast<uint8_t>(i * 7 + 3);
    return f;
}

TEST_F(CameraRoutineTest, WithoutTheOverlayTheRuntimesOwnRoutineCallsIt)
{
    seen.clear();
    SetCameraRoutine(Watch);
    EXPECT_EQ(fw().video_proc, reinterpret_cast<uintptr_t>(&MBX_Camera_Frame));
    Frame f = Camera();
    const Frame before = f;
    Deliver(f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].yuv, f.data());
    EXPECT_EQ(seen[0].width, 160);
    EXPECT_EQ(seen[0].height, 120);
    EXPECT_EQ(f, before) << "the frame goes on unchanged";

    Deliver(f, 320, 240); // another size is not handed over
    EXPECT_EQ(seen.size(), 1u);

    SetCameraRoutine(nullptr);
    EXPECT_EQ(fw().video_proc, 0u);
    EXPECT_EQ(fw().names(), (std::vector<std::string>{"ZOPI_AttachVideoProc", "ZOPI_FreeVideoProc"}));
}

// With the overlay shown the routine sees the camera's own picture; the
// frame then goes out blended, as without a routine.
TEST_F(CameraRoutineTest, WithTheOverlayTheCompositorCallsItBeforeBlending)
{
    Frame plain = Camera();
    MBX_Osd_Open();
    Color red{255, 0, 0, 0};
    MBX_Osd_Set_Rectangle(0, 0, 159, 59, &red);
    MBX_Osd_Show();
    Deliver(plain); // no routine: the compositor's frame
    ASSERT_NE(plain, Camera());

    seen.clear();
    SetCameraRoutine(Watch); // the overlay is open: the compositor stays
    EXPECT_EQ(fw().video_proc, reinterpret_cast<uintptr_t>(&MBX_Osd_Draw_Buffer_To_Yuv));
    Frame f = Camera();
    Deliver(f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes, Camera()) << "the camera's picture, not the overlay's";
    EXPECT_EQ(f, plain) << "blended as without a routine";

    // Registered first, opened after: Open's compositor takes over the calls.
    fake::reset();
    ResetRuntimeState();
    seen.clear();
    SetCameraRoutine(Watch);
    MBX_Osd_Open();
    Deliver(f);
    EXPECT_EQ(seen.size(), 1u);

    // Detaching leaves the overlay's compositor attached.
    SetCameraRoutine(nullptr);
    EXPECT_EQ(fw().video_proc, reinterpret_cast<uintptr_t>(&MBX_Osd_Draw_Buffer_To_Yuv));
    Deliver(f);
    EXPECT_EQ(seen.size(), 1u);
}

// After the overlay was closed, registering again still gets frames (the
// compositor, with nothing shown, only calls the routine).
TEST_F(CameraRoutineTest, AfterTheOverlayClosedARoutineStillGetsFrames)
{
    MBX_Osd_Open();
    MBX_Osd_Show();
    MBX_Osd_Close();
    EXPECT_EQ(fw().video_proc, 0u);
    seen.clear();
    SetCameraRoutine(Watch);
    Frame f = Camera();
    Deliver(f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(f, Camera());
}

} // namespace
