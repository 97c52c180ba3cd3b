/* phrases.cpp -- the announcements' default phrases and their file. */
#include "speech/phrases.h"

#include <cstring>

#include "settings/settings_file.h"

namespace binbot::speech {
namespace {

std::string name_check(std::string_view value) {
  if (value.empty()) return "must not be empty";
  for (const char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("_-+.:,=", c);
    if (!ok) return "may hold only letters, digits and _-+.:,=";
  }
  return {};
}

constexpr settings::Key kKeys[] = {
    {"voice", name_check}, {"device", name_check}, {"phrase_1"}, {"phrase_2"},
    {"phrase_3"},          {"phrase_4"},           {"phrase_5"},
};

}  // namespace

const std::string* Phrases::phrase(int code) const {
  if (code < kFirstCode || code > kLastCode) return nullptr;
  return &text[static_cast<std::size_t>(code - kFirstCode)];
}

Phrases default_phrases() {
  return Phrases{
      "ja",
      "default",
      {
          "すみません。 よけますね。",            // excuse me, I am getting out of the way
          "ごみを ごみばこに いれて ください。",  // please put the rubbish into the bin
          "ふたが あいて います。 おわったら しめて ください。",  // the lid is open: close it when
                                                                  // done
          "ありがとう ございました。",                            // thank you
          "ごみばこが いっぱいです。 なかを からに して ください。",  // the bin is full: please
                                                                      // empty it
      },
  };
}

bool load_phrases(const char* path, Phrases* phrases, std::string* error) {
  settings::Values values;
  std::string warning;
  if (!settings::read_file(path, kKeys, &values, error, &warning)) return false;
  Phrases p = *phrases;
  for (const auto& [key, value] : values) {
    if (key == "voice")
      p.voice = value;
    else if (key == "device")
      p.device = value;
    else
      p.text[static_cast<std::size_t>(key.back() - '1')] = value;
  }
  *phrases = std::move(p);
  return true;
}

}  // namespace binbot::speech
