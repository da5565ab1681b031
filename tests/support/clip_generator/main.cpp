// Makes small real clips with FFmpeg's test sources, for tests and local
// experiments:
//
//   clip_generator <kind> <output> [--duration S] [--size WxH] [--rate R] [--audio] [--pattern P]
//                  [--timecode HH:MM:SS:FF]
//
// Kinds:
//   video        H.264 video (with an AAC audio stream after it given --audio)
//   audio-first  an AAC audio stream, then the H.264 video stream
//   audio-only   AAC audio and nothing else
//   cover-art    AAC audio whose only video stream is a cover picture
//   no-duration  a raw H.264 stream: neither the container nor the stream
//                tells a duration
//   damaged      a clip cut short before its index, which no tool can open
//
// Patterns (the picture of the video stream; testsrc2 when not given): FFmpeg's
// sources testsrc2, mandelbrot, gradients, life, cellauto and smptehdbars.
// Clips of different patterns have clearly different frames.
//
// --timecode writes the start timecode a camera would (";" before the frames
// for drop frame) into a video clip: a timecode track in MP4 and QuickTime.
//
// The system's ffmpeg (found on PATH) does the work.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/number_format.hpp"
#include "platform/process.hpp"

namespace {

struct Request {
  std::string kind;
  std::string output;
  double duration = 2;
  std::string size = "320x240";
  std::string rate = "25";
  bool audio = false;
  std::string pattern = "testsrc2";
  std::string timecode;  // none when empty
};

// Each pattern's source options, with fixed seeds and colours where a source
// would otherwise pick random ones, so the same request makes the same picture;
// the sources without a duration of their own are cut by the output's -t.
struct Pattern {
  const char* name;
  const char* options;
  bool has_duration;
};
const std::vector<Pattern> PATTERNS = {
    {"testsrc2", "", true},
    {"mandelbrot", "", false},
    {"gradients", ":speed=0.05:seed=7:n=3:c0=0x1d3557:c1=0xf4a261:c2=0x2a9d8f", true},
    {"life", ":mold=10:ratio=0.2:seed=7:life_color=#7cb4ff:death_color=#101418", false},
    {"cellauto", ":rule=110:seed=7", false},
    {"smptehdbars", "", true},
};

const Pattern& pattern_named(const std::string& name) {
  for (const Pattern& pattern : PATTERNS)
    if (name == pattern.name) return pattern;
  throw kestrin::InvalidInput("unknown pattern " + name);
}

constexpr const char* USAGE =
    "usage: clip_generator video|audio-first|audio-only|cover-art|no-duration|damaged <output>"
    " [--duration S] [--size WxH] [--rate R] [--audio]"
    " [--pattern testsrc2|mandelbrot|gradients|life|cellauto|smptehdbars] [--timecode HH:MM:SS:FF]\n";

std::string seconds(double value) { return kestrin::shortest_decimal(value); }

std::string video_source(const Request& request, const std::string& rate) {
  const Pattern& pattern = pattern_named(request.pattern);
  std::string source = std::string(pattern.name) + "=size=" + request.size + ":rate=" + rate + pattern.options;
  if (pattern.has_duration) source += ":duration=" + seconds(request.duration);
  return source;
}

// The output option that ends a source without a duration of its own.
std::vector<std::string> video_length(const Request& request) {
  if (pattern_named(request.pattern).has_duration) return {};
  return {"-t", seconds(request.duration)};
}

std::string audio_source(const Request& request) {
  return "sine=frequency=440:sample_rate=48000:duration=" + seconds(request.duration);
}

const std::vector<std::string> H264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

void ffmpeg(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  auto result = kestrin::platform::run_process(arguments, std::chrono::minutes(5));
  if (result.timed_out) throw kestrin::ServiceFailure("ffmpeg did not finish within 5 minutes");
  if (result.exit_code != 0) throw kestrin::ServiceFailure("ffmpeg failed: " + result.error_output);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& items) {
  to.insert(to.end(), items.begin(), items.end());
}

void make_video(const Request& request, const std::string& output, const std::string& format = "") {
  std::vector<std::string> arguments = {"-f", "lavfi", "-i", video_source(request, request.rate)};
  if (request.audio) append(arguments, {"-f", "lavfi", "-i", audio_source(request), "-map", "0:v", "-map", "1:a",
                                        "-c:a", "aac"});
  append(arguments, video_length(request));
  append(arguments, H264);
  if (!request.timecode.empty()) append(arguments, {"-timecode", request.timecode});
  if (!format.empty()) append(arguments, {"-f", format});
  arguments.push_back(output);
  ffmpeg(arguments);
}

void make(const Request& request) {
  const std::string& out = request.output;
  if (request.kind == "video") {
    make_video(request, out);
  } else if (request.kind == "audio-first") {
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", audio_source(request), "-f", "lavfi", "-i",
                                          video_source(request, request.rate), "-map", "0:a", "-map", "1:v",
                                          "-c:a", "aac"};
    append(arguments, video_length(request));
    append(arguments, H264);
    arguments.push_back(out);
    ffmpeg(arguments);
  } else if (request.kind == "audio-only") {
    ffmpeg({"-f", "lavfi", "-i", audio_source(request), "-c:a", "aac", "-f", "mp4", out});
  } else if (request.kind == "cover-art") {
    ffmpeg({"-f", "lavfi", "-i", audio_source(request), "-f", "lavfi", "-i",
            "testsrc2=size=" + request.size + ":rate=1:duration=1", "-map", "0:a", "-map", "1:v", "-c:a", "aac",
            "-c:v", "png", "-disposition:v:0", "attached_pic", "-f", "mp4", out});
  } else if (request.kind == "no-duration") {
    Request silent = request;
    silent.audio = false;
    make_video(silent, out, "h264");
  } else if (request.kind == "damaged") {
    // The MP4 index is written last, so the first half of the file has none.
    std::string whole = out + ".whole.mp4";
    make_video(request, whole);
    std::string bytes;
    {
      std::ifstream in(whole, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(whole);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  } else {
    throw kestrin::InvalidInput("unknown kind " + request.kind);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::cerr << USAGE;
    return 2;
  }
  const std::vector<std::string> kinds = {"video", "audio-first", "audio-only", "cover-art", "no-duration", "damaged"};
  if (std::find(kinds.begin(), kinds.end(), args[0]) == kinds.end()) {
    std::cerr << "unknown kind " << args[0] << "\n" << USAGE;
    return 2;
  }
  Request request;
  request.kind = args[0];
  request.output = args[1];
  try {
    for (size_t i = 2; i < args.size(); ++i) {
      const std::string& flag = args[i];
      if (flag == "--audio") {
        request.audio = true;
        continue;
      }
      if (i + 1 >= args.size()) throw kestrin::InvalidInput(flag + " needs a value");
      const std::string& value = args[++i];
      if (flag == "--duration") request.duration = std::stod(value);
      else if (flag == "--size") request.size = value;
      else if (flag == "--rate") request.rate = value;
      else if (flag == "--pattern") request.pattern = pattern_named(value).name;
      else if (flag == "--timecode") request.timecode = value;
      else throw kestrin::InvalidInput("unknown option " + flag);
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n" << USAGE;
    return 2;
  }
  try {
    make(request);
  } catch (const std::exception& error) {
    std::cerr << "clip_generator: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
