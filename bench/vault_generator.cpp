/*
 * Generates a benchmark vault that is the same for the same shape, because one seeded splitmix64
 * stream drives every choice in a fixed order. That order is note names, then the set of rare-word
 * notes, then each note's size and text. Moving or adding a draw changes every byte after it.
 * note_names spreads notes over the category folders and makes some titles collide. note_text
 * grows Markdown from headings, fences, link bullets and mixed Chinese and English paragraphs
 * until it reaches a size. ensure_vault regenerates only when the stored stamp differs from
 * shape_stamp.
 */
#include "vault_generator.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qvl::bench {
namespace {

// splitmix64: tiny, fast, and the same on every platform (unlike the standard
// distributions, whose results the standard leaves to each library).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state moves by a fixed step on each call, so the n-th value depends only on the seed and
  // n.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  std::size_t between(std::size_t low, std::size_t high) { return low + next() % (high - low + 1); }
  // next() % 100 lies in 0..99, so 0 never fires and 100 always does. For example, chance(6) is
  // true for the residues 0 to 5.
  bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    // N is taken from the array's type, so any table here can be passed without a separate length.
    return items[next() % N];
  }

 private:
  std::uint64_t state_;
};

// "project" is listed several times so that it is picked more often and shows up in nearly every
// note.
constexpr std::string_view kEnglish[] = {
    "the", "of", "and", "to", "in", "is", "for", "on", "with", "as", "that", "this", "we", "it", "by", "from",
    "project", "project", "project", "plan", "note", "review", "meeting", "design", "draft", "release",
    "team", "goal", "task", "issue", "update", "week", "month", "schedule", "budget", "report", "client",
    "server", "system", "data", "model", "index", "search", "vault", "folder", "link", "page", "table",
    "summary", "result", "question", "answer", "idea", "reading", "writing", "travel", "garden", "coffee",
    "market", "history", "science", "music", "library", "archive", "journal", "morning", "evening", "later",
    "today", "tomorrow", "quickly", "carefully", "important", "simple", "complex", "useful", "open", "closed",
    "new", "old", "first", "last", "next", "previous", "small", "large", "clear", "rough", "final", "early",
    "Monday", "Friday", "Berlin", "Shanghai"};

// These words are appended with no spaces between them, as Chinese text is written.
constexpr std::string_view kChinese[] = {
    "我们", "项目", "计划", "会议", "讨论", "问题", "方案", "设计", "需求", "进度", "目标", "任务",
    "团队", "客户", "系统", "数据", "模型", "索引", "搜索", "笔记", "文件", "目录", "链接", "页面",
    "总结", "结果", "回顾", "想法", "阅读", "写作", "旅行", "花园", "咖啡", "市场", "历史", "科学",
    "音乐", "图书馆", "档案", "日记", "早上", "晚上", "今天", "明天", "重要", "简单", "复杂", "有用",
    "开始", "完成", "检查", "修改", "发布", "测试", "部署", "文档", "预算", "报告", "安排", "时间",
    "因为", "所以", "但是", "如果", "已经", "需要", "可以", "应该", "一个", "这个", "那个", "之后",
    "之前", "主要", "其他", "部分", "全部", "继续", "准备", "确认", "记录", "整理", "分析", "比较",
    "北京", "上海", "杭州", "深圳", "春天", "夏天", "秋天", "冬天", "工作", "生活", "学习", "休息"};

constexpr std::string_view kTopicsEnglish[] = {
    "Atlas", "Beacon", "Cedar", "Delta", "Ember", "Falcon", "Garnet", "Harbor", "Iris", "Juniper",
    "Kestrel", "Lumen", "Meadow", "Nimbus", "Orchid", "Pioneer", "Quartz", "Raven", "Summit", "Tidal"};
constexpr std::string_view kTopicsChinese[] = {
    "周报", "会议纪要", "读书笔记", "旅行计划", "项目复盘", "需求分析", "技术方案", "学习记录", "日程安排",
    "灵感", "待办事项", "年度总结", "季度目标", "客户拜访", "产品设计", "架构评审", "测试报告", "发布说明",
    "随笔", "摘录"};

// folder and title together give the note's path, folder/title.md.
struct NoteName {
  std::string folder;
  std::string title;  // the file stem
};

// Cycles through the kinds and appends the zero-padded index. For example, index 13 takes
// kKinds[3] and gives "projects-013".
std::string category_name(int index) {
  static constexpr std::string_view kKinds[] = {"工作", "生活", "学习", "projects", "journal",
                                                              "读书", "travel", "研究", "archive", "ideas"};
  return fmt::format("{}-{:03}", kKinds[static_cast<std::size_t>(index) % std::size(kKinds)], index);
}

std::vector<NoteName> note_names(const VaultShape& shape, Random& random) {
  std::vector<NoteName> names;
  names.reserve(static_cast<std::size_t>(shape.notes));
  // Notes go to the folders in turn, which needs categories > 0. Each title ends with the index i,
  // so every title is distinct until the collision pass below.
  for (int i = 0; i < shape.notes; ++i) {
    std::string folder = category_name(i % shape.categories);
    std::string title = random.chance(50)
                            ? fmt::format("{} {:05}", random.pick(kTopicsChinese), i)
                            : fmt::format("{} notes {:05}", random.pick(kTopicsEnglish), i);
    names.push_back(NoteName{std::move(folder), std::move(title)});
  }
  // A few titles shared by two folders: links to them by title alone resolve to nothing.
  for (int i = 0; i + 1 < shape.notes && i < 40; i += 2) {
    auto& a = names[static_cast<std::size_t>(i) * 7 % names.size()];
    auto& b = names[(static_cast<std::size_t>(i) * 7 + 1) % names.size()];
    b.title = a.title;
  }
  return names;
}

void english_sentence(std::string& out, Random& random, int words) {
  for (int w = 0; w < words; ++w) {
    std::string_view word = random.pick(kEnglish);
    if (w == 0) {
      // Subtracting 32 turns an ASCII lowercase letter into uppercase ('t' becomes 'T'), so the
      // sentence starts with a capital.
      out.push_back(static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]));
      out.append(word.substr(1));
    } else {
      out.push_back(' ');
      out.append(word);
    }
  }
  out.append(". ");
}

void chinese_sentence(std::string& out, Random& random, int words) {
  for (int w = 0; w < words; ++w) {
    // About 6% of the words are English, padded with spaces.
    if (random.chance(6)) {
      // English terms inside Chinese text, as notes written in China often have.
      out.push_back(' ');
      out.append(random.pick(kEnglish));
      out.push_back(' ');
    } else {
      out.append(random.pick(kChinese));
    }
    // A comma never follows the last word, so the sentence never ends in "，。".
    if (w + 1 < words && random.chance(12)) out.append("，");
  }
  out.append("。");
}

// Each call draws two values, one for the target and one for the link form. All five forms name
// the target by title, and one also names its folder.
std::string link_to(const std::vector<NoteName>& names, Random& random) {
  const NoteName& target = names[random.next() % names.size()];
  switch (random.next() % 5) {
    case 0: return fmt::format("[[{}/{}]]", target.folder, target.title);
    case 1: return fmt::format("[[{}|{}]]", target.title, "见此");
    case 2: return fmt::format("[[{}#回顾]]", target.title);
    case 3: return fmt::format("[[{}.md]]", target.title);
    default: return fmt::format("[[{}]]", target.title);
  }
}

// size is a target, not a limit. Blocks are added until the text reaches it, so the note ends past
// size by part of its last block.
std::string note_text(const std::vector<NoteName>& names, std::size_t index, std::size_t size, bool rare,
                      Random& random) {
  std::string text;
  text.reserve(size + 512);
  text += fmt::format("# {}\n\n", names[index].title);
  int year = 2019 + static_cast<int>(index % 6);
  int day = 0;
  // The offset is in [0, size], and the check follows every block inside the loop. So a rare note
  // always gets the word, and gets it once, because npos then disables the check.
  std::size_t rare_at = rare ? random.between(0, size) : std::string::npos;
  while (text.size() < size) {
    // Splits the roll as 0–7 dated heading, 8–11 subheading, 12–13 code fence, 14–19 link bullet
    // and 20–99 paragraph.
    std::size_t roll = random.next() % 100;
    if (roll < 8) {
      ++day;
      // day counts dated headings. For example, day 30 gives month 1 + 1 = 2 and day 1 + 2 = 3.
      text += fmt::format("## {:04}-{:02}-{:02}\n\n", year, 1 + (day / 28) % 12, 1 + day % 28);
    } else if (roll < 12) {
      text += random.chance(50) ? "### 回顾\n\n" : "### Next steps\n\n";
    } else if (roll < 14) {
      // The fence holds a line starting with "#", which is not a heading because it sits inside
      // the fence.
      text += "```text\n# not a heading inside a fence\nvalue = 42\n```\n\n";
    } else if (roll < 20) {
      text += "- ";
      text += link_to(names, random);
      text += " ";
      chinese_sentence(text, random, static_cast<int>(random.between(3, 8)));
      text += "\n";
    } else {
      std::size_t sentences = random.between(2, 6);
      // Every sentence in a paragraph uses the same language.
      bool chinese = random.chance(55);
      for (std::size_t s = 0; s < sentences; ++s) {
        if (chinese) {
          chinese_sentence(text, random, static_cast<int>(random.between(6, 18)));
        } else {
          english_sentence(text, random, static_cast<int>(random.between(6, 16)));
        }
        if (random.chance(15)) text += link_to(names, random);
      }
      text += "\n\n";
    }
    if (text.size() >= rare_at) {
      // One form is capitalised and the other is lowercase inside Chinese text, so
      // case-insensitive search finds both.
      text += random.chance(50) ? "Marzipan " : "买了 marzipan 蛋糕。";
      rare_at = std::string::npos;
    }
  }
  return text;
}

}  // namespace

// Every field of the shape appears in the text, so changing any option changes the stamp.
std::string shape_stamp(const VaultShape& shape) {
  return fmt::format("quorvel bench vault v1 seed={} notes={} categories={} bytes={}-{} rare={}\n", shape.seed,
                     shape.notes, shape.categories, shape.min_bytes, shape.max_bytes, shape.rare_word_notes);
}

GeneratedVault generate_vault(const std::filesystem::path& folder, const VaultShape& shape) {
  Random random(shape.seed);
  auto names = note_names(shape, random);

  std::set<std::size_t> rare;
  // Uses a set, so a repeated draw does not count. With notes == 0 the target is 0, and the loop
  // never takes a modulo by the empty size.
  while (static_cast<int>(rare.size()) < std::min(shape.rare_word_notes, shape.notes)) {
    rare.insert(random.next() % names.size());
  }

  GeneratedVault made;
  // Creates every category folder, including the ones no note lands in when categories > notes.
  for (int c = 0; c < shape.categories; ++c) std::filesystem::create_directories(folder / category_name(c));
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t size = random.between(shape.min_bytes, shape.max_bytes);
    std::string text = note_text(names, i, size, rare.contains(i), random);
    std::filesystem::path file = folder / names[i].folder / (names[i].title + ".md");
    // Truncates, so a note written again replaces its earlier bytes. Notes that share a title and
    // folder end up as one file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failure throws before the totals are counted, so made holds only notes that were written.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    made.notes += 1;
    made.bytes += text.size();
  }
  return made;
}

void ensure_vault(const std::filesystem::path& folder, const VaultShape& shape) {
  std::filesystem::path stamp = folder / ".qvl-bench-shape";
  std::string want = shape_stamp(shape);
  std::ifstream in(stamp);
  std::stringstream have;
  have << in.rdbuf();
  // A missing stamp leaves have empty, and that never equals want, so the vault is generated.
  if (have.str() == want) return;
  fmt::print("generating {} notes in {} ...\n", shape.notes, folder.string());
  // The old folder is wiped first, so notes from another shape do not stay behind.
  std::filesystem::remove_all(folder);
  auto made = generate_vault(folder, shape);
  // The stamp is written only after generate_vault returns. If it throws, there is no stamp and
  // the next call generates again.
  std::ofstream(stamp) << want;
  // Divides by 1048576 bytes per MiB. For example, 10485760 bytes prints as 10.0.
  fmt::print("generated {} notes, {:.1f} MiB\n", made.notes, made.bytes / 1048576.0);
}

}  // namespace qvl::bench
