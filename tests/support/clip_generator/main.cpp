// Makes small real clips with FFmpeg's test sources, for tests and local
// experiments:
//
//   clip_generator <kind> <output> [--duration S] [--size WxH] [--rate R] [--audio] [--pattern P]
//                  [--sar N:D] [--rotate 90|180|270] [--timecode HH:MM:SS:FF]
//
// Kinds:
//   video        H.264 video in MP4 (with an AAC audio stream after it given
//                --audio); --sar gives its pixels that aspect ratio (PAL 16:9
//                is 720x576 at 64:45), --rotate turns it by a display matrix
//                as phones write it (shown turned, stored as encoded)
//   audio-first  an AAC audio stream, then the H.264 video stream
//   audio-only   AAC audio and nothing else
//   cover-art    AAC audio whose only video stream is a cover picture
//   no-duration  a raw H.264 stream: neither the container nor the stream
//                tells a duration
//   damaged      a clip cut short before its index, which no tool can open
//   cut-short    a Matroska clip cut in half: its header still tells the whole
//                duration, its video stops half-way
//   hdr-pq       HEVC 10-bit in MP4 from libx265 with HDR10 tags (BT.2020, PQ),
//   hdr-hlg      or with HLG: the pattern's standard-range picture carried over
//                with its white at the reference white of 203 cd/m²
//   interlaced   MPEG-2 in an MPEG program stream, top field first, woven from
//                a picture moving sideways at twice the frame rate (combing
//                shows on every moving edge)
//   prores       ProRes 422 HQ, 10-bit 4:2:2, in QuickTime, as camera masters
//   dnxhr        DNxHR HQ, 8-bit 4:2:2, in QuickTime, as edit-suite masters
//   long-gop-ts  H.264 in an MPEG transport stream with a single key frame, so
//                a seek lands where nothing can be decoded
//   one-frame-ts a transport stream of one H.264 frame, whose average frame
//                rate FFmpeg gives as 0/0
//   apple-double the companion file a Mac writes beside a file on a share
//                (signature 0x00051607), named like a clip by its caller
//   not-video    a few lines of text, named like a clip by its caller
//   empty        a file of 0 bytes
//   version      one version of a shot, as a library holds several of it:
//                --source is a test source's picture (its first frame,
//                panned by --pan DX:DY pixels a second through a 960×540
//                window) or, without --pan, the source as it moves; then
//                --size, --codec, --quality, --mirrored, --trim-start S,
//                --trim-end S and --container make the version. Versions of
//                one shot show the same picture at the same moment.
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
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/number_format.hpp"
#include "platform/process.hpp"
#include "support/lib/files/clip_versions.hpp"

namespace {

struct Request {
  std::string kind;
  std::string output;
  double duration = 2;
  std::string size = "320x240";
  std::string rate = "25";
  bool audio = false;
  std::string pattern = "testsrc2";
  std::string sar;  // N:D, empty for square pixels
  int rotation = 0;  // degrees, clockwise as shown
  std::string timecode;  // none when empty
  // A version of a shot (kind "version").
  std::string source;
  std::string pan;  // DX:DY, empty for the source as it moves
  kestrin::testing_support::Version version;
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

const std::vector<std::string> KINDS = {"video",  "audio-first", "audio-only",  "cover-art",  "no-duration",
                                       "damaged", "cut-short",  "hdr-pq",      "hdr-hlg",    "interlaced",
                                       "prores", "dnxhr", "long-gop-ts", "one-frame-ts", "apple-double", "not-video", "empty",
                                       "version"};

constexpr const char* USAGE =
    "usage: clip_generator <kind> <output>"
    " [--duration S] [--size WxH] [--rate R] [--audio] [--sar N:D] [--rotate 90|180|270] [--timecode HH:MM:SS:FF]"
    " [--pattern testsrc2|mandelbrot|gradients|life|cellauto|smptehdbars]\n"
    "       clip_generator version <output> --source <test source> [--pan DX:DY] [--duration S] [--size WxH]"
    " [--codec C] [--quality Q] [--mirrored] [--trim-start S] [--trim-end S] [--container F]\n"
    "kinds: video audio-first audio-only cover-art no-duration damaged cut-short hdr-pq hdr-hlg interlaced"
    " prores dnxhr long-gop-ts one-frame-ts apple-double not-video empty version\n";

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

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void make_video(const Request& request, const std::string& output, const std::string& format = "") {
  std::string source = video_source(request, request.rate);
  if (!request.sar.empty()) {
    std::string ratio = request.sar;  // a ":" would end the filter's option
    std::replace(ratio.begin(), ratio.end(), ':', '/');
    source += ",setsar=" + ratio;
  }
  std::vector<std::string> arguments = {"-f", "lavfi", "-i", source};
  if (request.audio) append(arguments, {"-f", "lavfi", "-i", audio_source(request), "-map", "0:v", "-map", "1:a",
                                        "-c:a", "aac"});
  append(arguments, video_length(request));
  append(arguments, H264);
  if (!request.timecode.empty()) append(arguments, {"-timecode", request.timecode});
  if (!format.empty()) append(arguments, {"-f", format});
  arguments.push_back(output);
  ffmpeg(arguments);
}


// The display matrix of the video track's header (tkhd), as phones write it
// for a clip shot upright: the picture stays stored as encoded and players
// turn it. FFmpeg 5.1 has no option that writes one.
void rotate_by_display_matrix(const std::string& path, int degrees) {
  std::string bytes = read_whole(path);
  size_t type = bytes.find("tkhd");
  if (type == std::string::npos || type < 4) throw kestrin::ServiceFailure("no track header in " + path);
  size_t box = type - 4;
  // After the box header and version/flags: times, track id and duration
  // (20 bytes in version 0, 32 in version 1), then 16 more bytes.
  size_t matrix = box + 8 + 4 + (bytes[type + 4] == 0 ? 20 : 32) + 16;
  // a b u / c d v / x y w, 16.16 fixed point except u, v, w (2.30).
  const int32_t one = 0x10000;
  int32_t a = 0, b = 0, c = 0, d = 0;
  switch (degrees) {
    case 90: b = one; c = -one; break;
    case 180: a = -one; d = -one; break;
    case 270: b = -one; c = one; break;
    default: throw kestrin::InvalidInput("--rotate takes 90, 180 or 270");
  }
  const int32_t values[9] = {a, b, 0, c, d, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i)
    for (int byte = 0; byte < 4; ++byte)
      bytes[matrix + 4 * i + byte] = static_cast<char>((static_cast<uint32_t>(values[i]) >> (24 - 8 * byte)) & 0xff);
  write_whole(path, bytes);
}

// A standard-range picture carried into a high dynamic range: its white at
// the reference white of 203 cd/m², in BT.2020, 10 bits, tagged as HDR10 or HLG.
void make_high_dynamic_range(const Request& request, const std::string& transfer) {
  ffmpeg({"-f", "lavfi", "-i", video_source(request, request.rate), "-vf",
          "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=" + transfer + ":m=bt2020nc:p=bt2020:r=tv:npl=203,"
          "format=yuv420p10le",
          "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-color_primaries", "bt2020",
          "-color_trc", transfer, "-colorspace", "bt2020nc", "-tag:v", "hvc1", "-f", "mp4", request.output});
}

// The picture moves sideways at 50 pictures a second; each frame weaves two
// of them, so its two fields show the picture at two moments.
void make_interlaced(const Request& request) {
  Request fields = request;
  std::string source = video_source(fields, "50") + ",scroll=horizontal=0.01,tinterlace=interleave_top";
  ffmpeg({"-f", "lavfi", "-i", source, "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-q:v", "2",
          "-f", "mpeg", request.output});
}

// An intra-frame master codec in QuickTime, as cameras and edit suites write.
void make_master(const Request& request, std::vector<std::string> codec) {
  std::vector<std::string> arguments = {"-f", "lavfi", "-i", video_source(request, request.rate)};
  append(arguments, video_length(request));
  append(arguments, codec);
  append(arguments, {"-f", "mov", request.output});
  ffmpeg(arguments);
}

void make_transport_stream(const Request& request, const std::string& output, std::vector<std::string> options) {
  std::vector<std::string> arguments = {"-f", "lavfi", "-i", video_source(request, request.rate)};
  append(arguments, video_length(request));
  append(arguments, H264);
  append(arguments, options);
  append(arguments, {"-f", "mpegts", output});
  ffmpeg(arguments);
}

void make_shot_version(const Request& request) {
  using kestrin::testing_support::Shot;
  if (request.source.empty()) throw kestrin::InvalidInput("version needs --source");
  Shot shot{request.source, request.duration};
  if (!request.pan.empty()) {
    const auto colon = request.pan.find(':');
    if (colon == std::string::npos) throw kestrin::InvalidInput("--pan takes DX:DY");
    shot = kestrin::testing_support::panned_picture(request.source, std::stoi(request.pan.substr(0, colon)),
                                                    std::stoi(request.pan.substr(colon + 1)), request.duration);
  }
  kestrin::testing_support::Version version = request.version;
  const auto x = request.size.find('x');
  if (x == std::string::npos) throw kestrin::InvalidInput("--size takes WxH");
  version.width = std::stoi(request.size.substr(0, x));
  version.height = std::stoi(request.size.substr(x + 1));
  kestrin::testing_support::make_version("ffmpeg", shot, version, request.output);
}

void make(const Request& request) {
  const std::string& out = request.output;
  if (request.kind == "version") {
    make_shot_version(request);
  } else if (request.kind == "video") {
    make_video(request, out, request.rotation != 0 ? "mp4" : "");
    if (request.rotation != 0) rotate_by_display_matrix(out, request.rotation);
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
  } else if (request.kind == "cut-short") {
    std::string whole = out + ".whole.mkv";
    make_video(request, whole, "matroska");
    std::string bytes = read_whole(whole);
    std::filesystem::remove(whole);
    write_whole(out, bytes.substr(0, bytes.size() / 2));
  } else if (request.kind == "hdr-pq") {
    make_high_dynamic_range(request, "smpte2084");
  } else if (request.kind == "hdr-hlg") {
    make_high_dynamic_range(request, "arib-std-b67");
  } else if (request.kind == "interlaced") {
    make_interlaced(request);
  } else if (request.kind == "prores") {
    make_master(request, {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"});
  } else if (request.kind == "dnxhr") {
    make_master(request, {"-c:v", "dnxhd", "-profile:v", "dnxhr_hq", "-pix_fmt", "yuv422p"});
  } else if (request.kind == "long-gop-ts") {
    make_transport_stream(request, out, {"-g", "100000", "-keyint_min", "100000", "-sc_threshold", "0", "-bf", "3"});
  } else if (request.kind == "one-frame-ts") {
    make_transport_stream(request, out, {"-frames:v", "1"});
  } else if (request.kind == "apple-double") {
    // Signature, version 2, filler, one entry: the Finder information.
    write_whole(out, std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        \x00\x01"
                                 "\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x00\x20", 38) +
                         std::string(32, '\0'));
  } else if (request.kind == "not-video") {
    write_whole(out, "These are the notes of the shoot, not a video.\n");
  } else if (request.kind == "empty") {
    write_whole(out, "");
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
  if (std::find(KINDS.begin(), KINDS.end(), args[0]) == KINDS.end()) {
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
      if (flag == "--mirrored") {
        request.version.mirrored = true;
        continue;
      }
      if (i + 1 >= args.size()) throw kestrin::InvalidInput(flag + " needs a value");
      const std::string& value = args[++i];
      if (flag == "--duration") request.duration = std::stod(value);
      else if (flag == "--size") request.size = value;
      else if (flag == "--rate") request.rate = value;
      else if (flag == "--pattern") request.pattern = pattern_named(value).name;
      else if (flag == "--sar") request.sar = value;
      else if (flag == "--rotate") request.rotation = std::stoi(value);
      else if (flag == "--timecode") request.timecode = value;
      else if (flag == "--source") request.source = value;
      else if (flag == "--pan") request.pan = value;
      else if (flag == "--codec") request.version.codec = value;
      else if (flag == "--quality") request.version.quality = value;
      else if (flag == "--trim-start") request.version.trim_start = std::stod(value);
      else if (flag == "--trim-end") request.version.trim_end = std::stod(value);
      else if (flag == "--container") request.version.container = value;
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
