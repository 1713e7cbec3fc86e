document.addEventListener('DOMContentLoaded', function () {
  var all = window.qmAll, grid = document.getElementById('grid'), size = window.qmPageSize;
  var filter = document.getElementById('filter'), search = document.getElementById('search');
  var pages = document.getElementById('pages'), page = 0, shown = null, lower = null;
  function card(c) {
    var d = document.createElement('div');
    d.className = c[1] ? 'file failed' : 'file';
    d.dataset.status = c[0];
    if (c[2]) {
      var img = document.createElement('img');
      img.loading = 'lazy'; img.alt = c[4]; img.src = c[2];
      if (c[3]) { var a = document.createElement('a'); a.href = c[3]; a.appendChild(img); d.appendChild(a); }
      else d.appendChild(img);
    }
    var p = document.createElement('div');
    p.className = 'path'; p.textContent = c[4]; d.appendChild(p);
    for (var i = 0; i < c[5].length; i++) {
      var line = document.createElement('div');
      if (c[5][i][0]) line.className = 'status';
      line.textContent = c[5][i][1];
      d.appendChild(line);
    }
    return d;
  }
  function draw() {
    var count = shown ? shown.length : all.length, last = Math.max(1, Math.ceil(count / size));
    page = Math.min(Math.max(page, 0), last - 1);
    var cards = document.createDocumentFragment();
    for (var i = page * size; i < Math.min(count, (page + 1) * size); i++) cards.appendChild(card(all[shown ? shown[i] : i]));
    grid.replaceChildren(cards);
    pages.textContent = 'page ' + (page + 1) + ' of ' + last + ' (' + count + ' files)';
  }
  function choose() {
    var want = filter.value, words = search.value.trim().toLowerCase();
    if (words && !lower) lower = all.map(function (c) { return c[4].toLowerCase(); });
    if (want === 'all' && !words) { shown = null; page = 0; return draw(); }
    shown = [];
    for (var i = 0; i < all.length; i++) {
      var c = all[i];
      if (want === 'failed' ? !c[1] : want !== 'all' && c[0] !== want) continue;
      if (words && lower[i].indexOf(words) < 0) continue;
      shown.push(i);
    }
    page = 0;
    draw();
  }
  filter.addEventListener('change', choose);
  search.addEventListener('input', choose);
  document.getElementById('previous').addEventListener('click', function () { page--; draw(); });
  document.getElementById('next').addEventListener('click', function () { page++; draw(); });
  document.querySelectorAll('#summary a').forEach(function (a) {
    a.addEventListener('click', function (e) { e.preventDefault(); filter.value = a.dataset.status; choose(); });
  });
});
