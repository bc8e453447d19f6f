// A legacy game played through the program builds a 3D model in its draw
// event, saves it to a file, loads the file into a second model and draws
// both; the screen it saves with action_snapshot holds the picture the GPU
// tests draw of the same code in process, and the model file lies in the
// game's save area.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "game_code.h"
#include "tests/gpu/model_scene.h"

namespace models_e2e_test {

namespace {

using namespace e2e;

// RGBA rows of a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, uint32_t* w, uint32_t* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *w = image.width;
    *h = image.height;
    return pixels;
}

// Every file of the folder (and below) with the name.
std::vector<fs::path> FilesNamed(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) found.push_back(entry.path());
    return found;
}

TEST_F(Orvane, ALegacyGameSavesLoadsAndDrawsA3DModel)
{
    gamedata::GameDataBuilder b = model_scene::Game();
    AddStepDrawnSnapshotGame(b, model_scene::Draw(), model_scene::kWidth, model_scene::kHeight);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("unable to find file"), std::string::npos) << r.console;

    // The model file: in the save area's "models" folder, and nowhere else.
    const std::vector<fs::path> saved = FilesNamed(root / "data", "scene.d3d");
    ASSERT_EQ(saved.size(), 1u) << r.console;
    EXPECT_EQ(saved[0].parent_path().filename(), "models");
    std::ifstream in(saved[0], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.substr(0, 10), "100\r\n14\r\n0");
    EXPECT_TRUE(FilesNamed(root / "bundle", "scene.d3d").empty());

    const std::vector<fs::path> shots = FilesNamed(root / "data", "shot.png");
    ASSERT_EQ(shots.size(), 1u) << r.console;
    EXPECT_EQ(shots[0].parent_path(), saved[0].parent_path().parent_path());
    uint32_t w = 0, h = 0, gw = 0, gh = 0;
    const std::vector<uint8_t> got = ReadPng(shots[0].string(), &w, &h);
    // The golden picture of the same draw code run on the device in process.
    const std::string golden = std::string(RUNNER_E2E_GOLDEN_DIR) + "/../../gpu/golden/model_builtins_scene.png";
    const std::vector<uint8_t> want = ReadPng(golden, &gw, &gh);
    ASSERT_FALSE(want.empty()) << "no golden file " << golden;
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = int(got[i]) - int(want[i]);
        ASSERT_LE(std::abs(d), 1) << "pixel " << (i / 4) % w << "," << (i / 4) / w << " channel " << i % 4;
    }
}

// A model file of 150 short lines, each an ellipsoid of 128 steps (some
// 16,500 vertices), would cache about two and a half million vertices: the
// draw stops at the model's bound, draws nothing of it, says so once, and
// the game goes on.
TEST_F(Orvane, AModelBeyondItsVertexBoundIsNotDrawnAndSaysSo)
{
    using namespace code;
    std::string text = "100\n150\n";
    for (int i = 0; i < 150; ++i) text += "13 0 0 0 10 10 10 1 1 128 0\n";
    std::ofstream(root / "bundle" / "big.d3d", std::ios::binary) << text;
    const std::string draw = Do(Fn("d3d_model_draw", {Var("m"), Number(0), Number(0), Number(0), Number(-1)}));
    const RunResult r = Play("header major 1\n" +
                             Game(Set("m", Fn("d3d_model_create")) +
                                  Show(Fn("d3d_model_load", {Var("m"), Text("big.d3d")})) + draw + draw + Say("drawn")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "d3d_model_draw: the model makes more than 2097152 vertices; it is not drawn\n"), 1u)
        << r.console;
    EXPECT_TRUE(HasLine(r.console, "1")) << r.console;
    EXPECT_NE(r.console.find("drawn\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace models_e2e_test
