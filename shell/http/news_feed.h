// The news line of the empty viewer: the first entry of an Atom feed, fetched
// once a run on a thread of its own from the address the settings name.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "platform/threads.h"

namespace vkr::http {

// The first "entry" of the document's root element: text is its "title",
// preceded by the short date of the user's locale and ": " when its "updated"
// begins with a valid date; link is the "href" of its "link" when that is an
// http or https address, else empty. False when there is no entry or the
// entry has no title text; text and link are then unchanged.
bool parse_news_feed(std::string_view document, std::string& text, std::string& link);

// Whether the address begins with "http://" or "https://" (the scheme in any case).
bool is_web_address(std::string_view address);

class news_feed {
 public:
  using fetcher = std::function<bool(const std::string& address,
                                     const platform::fetch_options& options, std::string& body)>;

  // An empty address means no feed: nothing is ever fetched. options carry
  // the user agent and the limits; the fetcher defaults to platform::fetch_url.
  news_feed(std::string address, platform::fetch_options options, fetcher fetch = {});
  // Ends a fetch in progress and waits for the thread.
  ~news_feed();
  news_feed(const news_feed&) = delete;
  news_feed& operator=(const news_feed&) = delete;

  // UI thread. The first call starts the fetch; every call copies the news
  // text and link, both empty until the fetch has succeeded.
  void get(std::string& text, std::string& link);
  // Ends a fetch in progress and waits for the thread; no fetch starts afterwards.
  void stop();
  // The fetch has ended, with or without news.
  bool finished() const { return finished_.load(); }

 private:
  void run();

  const std::string address_;
  platform::fetch_options options_;
  fetcher fetch_;
  bool requested_ = false;  // the UI thread's alone
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  mutable platform::lock lock_;  // guards text_ and link_
  std::string text_;
  std::string link_;
  platform::thread thread_;
};

// The program's feed. set_news_feed gives the address from the settings and
// the version text for the user agent "Velkaro/VERSION", before the first
// start_news_feed; the viewer calls start_news_feed whenever it needs the news
// line; stop_news_feed runs at exit.
void set_news_feed(std::string address, std::string version);
void start_news_feed(std::string& text, std::string& link);
void stop_news_feed();

}  // namespace vkr::http
