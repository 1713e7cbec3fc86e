// The index's page: its cards as HTML, the page's data for its script,
// and the page itself, with its text escaped for each.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "view/index_card.h"
#include "view/index_page.h"

namespace view::index {

constexpr std::size_t kCardsAPage = 200;  // cards shown at once

// One card as the page's data: its group, whether it failed, its
// thumbnail and drawing, its path and its lines.
std::string CardData(const Entry& entry);

// What the page shows of DIR: the tally by status, the first cards (the
// failures' then the others', a page's worth), and the parts of its data.
struct PageContent {
  std::map<std::string, long long> by_status;
  std::vector<Entry> first_failed, first_fine;
  std::vector<std::string> parts;
};

// Writes DIR/index.html whole; what went wrong, empty for nothing.
std::string WritePage(const std::string& dir, const IndexResult& result, const PageContent& content);

}  // namespace view::index
