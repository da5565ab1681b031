#include "media/picture_filters.hpp"

#include "core/json_member.hpp"

namespace kestrin::media {
namespace {

std::string text_member(const Json& metadata, const char* key) {
  const Json* found = json_member(metadata, key, JsonType::text);
  return found ? found->get<std::string>() : "";
}

// The field shown first decides the order in which the two are woven. yadif
// rather than bwdif: bwdif leaves a clip's very last frame as it is, and a
// still at the end of a clip is often that frame.
std::string deinterlacing(const Json& metadata) {
  std::string order = text_member(metadata, "field_order");
  if (order.empty()) return "";
  std::string parity = order == "tt" || order == "bt" ? "tff" : "bff";
  return "yadif=mode=send_frame:parity=" + parity + ":deint=all,";
}

// Fits the picture as shown (its display aspect ratio, which anamorphic
// pixels widen) into the box, then declares the pixels square. `even` rounds
// both sides to even numbers, as H.264 in 4:2:0 needs.
std::string fit_into(int width, int height, bool even) {
  const std::string box = std::to_string(width) + "/" + std::to_string(height);
  const std::string wide = "gte(dar," + box + ")";
  const std::string w = even ? "2*round(" + std::to_string(height / 2) + "*dar)" : "round(" + std::to_string(height) + "*dar)";
  const std::string h = even ? "2*round(" + std::to_string(width / 2) + "/dar)" : "round(" + std::to_string(width) + "/dar)";
  return "scale=w='if(" + wide + "," + std::to_string(width) + "," + w + ")':h='if(" + wide + "," + h + "," +
         std::to_string(height) + ")',setsar=1";
}

// High dynamic range pictures use the BT.2020 primaries and matrix by
// definition; their reference white sits at 203 cd/m², which becomes the
// standard range's white, and the highlights above it are rolled off.
std::string tone_mapping(const Json& metadata, ToneMapping mapping) {
  std::string transfer = text_member(metadata, "color_transfer");
  if (transfer.empty()) return "";
  switch (mapping) {
    case ToneMapping::exact:
      return ",zscale=tin=" + transfer +
             ":pin=bt2020:min=bt2020nc:t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius,"
             "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
    case ToneMapping::approximate:
      return ",colorspace=all=bt709:iall=bt2020:fast=1,eq=contrast=1.3:saturation=1.5";
    case ToneMapping::none: break;
  }
  return "";
}

bool names_a_missing_filter(std::string_view tool_text) {
  return tool_text.find("No such filter: '") != std::string_view::npos;
}

}  // namespace

std::string still_filters(const Json& metadata, ToneMapping mapping) {
  // Scaled before the tone mapping, which then works on the small picture.
  return deinterlacing(metadata) + fit_into(768, 432, false) + tone_mapping(metadata, mapping);
}

std::string preview_filters(const Json& metadata, ToneMapping mapping) {
  return deinterlacing(metadata) + fit_into(960, 540, true) + tone_mapping(metadata, mapping) + ",fps=24";
}

ToolRun run_with_tone_mapping(const Json& metadata,
                              const std::function<std::vector<std::string>(ToneMapping)>& command_for,
                              double timeout_seconds) {
  const bool high_dynamic_range = !text_member(metadata, "color_transfer").empty();
  ToneMapping mapping = high_dynamic_range ? ToneMapping::exact : ToneMapping::none;
  for (;;) {
    ToolRun result = run_tool(command_for(mapping), timeout_seconds);
    if (result.exit_code == 0 || mapping == ToneMapping::none || !names_a_missing_filter(result.error_output))
      return result;
    mapping = mapping == ToneMapping::exact ? ToneMapping::approximate : ToneMapping::none;
  }
}

}  // namespace kestrin::media
