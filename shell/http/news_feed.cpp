// The news feed: one fetch a run, the Atom entry parsed with tinyxml2.
#include "shell/http/news_feed.h"

#include <tinyxml2.h>

#include <ctime>
#include <exception>
#include <iterator>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

namespace vkr::http {

namespace {

// The number in the text's characters [from, from + count), as atoi reads it.
int fixed_number(std::string_view text, std::size_t from, std::size_t count) {
  std::string_view part = text.substr(from, count);
  std::size_t at = 0;
  while (at < part.size() && (part[at] == ' ' || part[at] == '\t')) ++at;
  int value = 0;
  for (; at < part.size() && part[at] >= '0' && part[at] <= '9'; ++at)
    value = value * 10 + (part[at] - '0');
  return value;
}

// The short date ("%x") of the user's locale for dates; the C locale's when the
// environment names none that exists.
std::string short_date(int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  std::locale dates = std::locale::classic();
  try {
    dates = std::locale("");
  } catch (const std::exception&) {
  }
  std::ostringstream out;
  out.imbue(dates);
  const auto& put = std::use_facet<std::time_put<char>>(dates);
  put.put(std::ostreambuf_iterator<char>(out), out, ' ', &when, 'x');
  std::string text = out.str();
  if (text.size() > 31) text.resize(31);
  return text;
}

}  // namespace

bool is_web_address(std::string_view address) {
  const auto starts = [&](std::string_view scheme) {
    if (address.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

bool parse_news_feed(std::string_view document, std::string& text, std::string& link) {
  tinyxml2::XMLDocument xml;
  if (xml.Parse(document.data(), document.size()) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = xml.FirstChildElement();
  if (root == nullptr) return false;
  const tinyxml2::XMLElement* entry = root->FirstChildElement("entry");
  if (entry == nullptr) return false;
  const tinyxml2::XMLElement* title = entry->FirstChildElement("title");
  // GetText is the first child's text only when that child is a text node.
  const char* title_text = title != nullptr ? title->GetText() : nullptr;
  if (title_text == nullptr) return false;

  std::string news = title_text;
  const tinyxml2::XMLElement* updated = entry->FirstChildElement("updated");
  const char* updated_text = updated != nullptr ? updated->GetText() : nullptr;
  if (updated_text != nullptr) {
    // "YYYY-MM-DD..." as an Atom date begins.
    const std::string_view date = updated_text;
    if (date.size() >= 10) {
      const int year = fixed_number(date, 0, 4);
      const int month = fixed_number(date, 5, 2);
      const int day = fixed_number(date, 8, 2);
      if (year > 1899 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
        news = short_date(year, month, day) + ": " + news;
    }
  }

  std::string address;
  const tinyxml2::XMLElement* link_element = entry->FirstChildElement("link");
  const char* href = link_element != nullptr ? link_element->Attribute("href") : nullptr;
  // The link is opened with the desktop's handler: only a web page is offered.
  if (href != nullptr && is_web_address(href)) address = href;

  text = std::move(news);
  link = std::move(address);
  return true;
}

news_feed::news_feed(std::string address, platform::fetch_options options, fetcher fetch)
    : address_(std::move(address)), options_(std::move(options)), fetch_(std::move(fetch)) {
  options_.cancel = &cancel_;
  if (!fetch_)
    fetch_ = [](const std::string& a, const platform::fetch_options& o, std::string& body) {
      return platform::fetch_url(a, o, body);
    };
}

news_feed::~news_feed() { stop(); }

void news_feed::get(std::string& text, std::string& link) {
  if (!requested_) {
    requested_ = true;
    if (address_.empty() || cancel_.load()) {
      finished_ = true;
    } else {
      try {
        thread_ = platform::thread([this] { run(); });
      } catch (const std::exception&) {
        finished_ = true;  // no thread, no news
      }
    }
  }
  platform::lock_guard hold(lock_);
  text = text_;
  link = link_;
}

void news_feed::stop() {
  cancel_ = true;
  thread_.join();
}

void news_feed::run() {
  struct finish {
    std::atomic<bool>& flag;
    ~finish() { flag = true; }
  } finish_guard{finished_};
  std::string body;
  if (!fetch_(address_, options_, body) || cancel_.load()) return;
  std::string text, link;
  if (!parse_news_feed(body, text, link)) return;
  platform::lock_guard hold(lock_);
  text_ = std::move(text);
  link_ = std::move(link);
}

namespace {

struct program_feed {
  // The client's libraries are set up first, so that their clean-up at exit
  // comes after this feed's destructor has stopped its thread.
  bool ready = platform::fetch_ready();
  std::string address;
  std::string version;
  std::unique_ptr<news_feed> feed;
};

program_feed& the_feed() {
  static program_feed p;
  return p;
}

}  // namespace

void set_news_feed(std::string address, std::string version) {
  program_feed& p = the_feed();
  p.address = std::move(address);
  p.version = std::move(version);
}

void start_news_feed(std::string& text, std::string& link) {
  program_feed& p = the_feed();
  if (!p.feed) {
    platform::fetch_options options;
    options.user_agent = "Velkaro/" + p.version;
    p.feed = std::make_unique<news_feed>(p.address, options);
  }
  p.feed->get(text, link);
}

void stop_news_feed() {
  program_feed& p = the_feed();
  if (p.feed) p.feed->stop();
}

}  // namespace vkr::http
