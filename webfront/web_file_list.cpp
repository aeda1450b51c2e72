// A directory as an HTML page: the option bar, the parent links, one row per
// member (or thumbnails in image mode); every name and path escaped.
#include <dirent.h>
#include <unistd.h>

#include <vector>

#include "webfront/web_files.h"
#include "webfront/web_html.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

namespace {

// Each control submits the form at once when changed. The <pre> opened at the end is closed by
// browse().
void option_bar(const browser_options& o) {
  out_text("<div style='text-align:left;font-family:arial;font-size:13px;margin-top:0px;margin-bottom:0px;"
           "font-weight:bold;'>");
  out_printf("<input type='checkbox' name='cs' value='1' %s onClick='submit()' /> UTF-8", o.utf8 ? "checked" : "");
  // The box sends img=1, which options_from_query turns into the default height of 240 pixels.
  out_printf("&nbsp;&nbsp;&nbsp;<input type='checkbox' name='img' value='1' %s onClick='submit()' /> IMAGE",
             o.images ? "checked" : "");
  out_text("&nbsp;&nbsp; SORT:&nbsp;<select name='sort' onChange='submit()'>");
  static const char* const names[] = {"name", "date up", "date down", "size up", "size down"};
  // The position in names is the sort value that entry_precedes switches on, so both must keep the
  // same order.
  for (int v = 0; v < 5; v++) out_printf("<option value=%d%s>%s</option>", v, o.sort == v ? " selected" : "", names[v]);
  out_text("</select></div><pre>");
}

void parent_links(const std::string& dir, const std::string& suffix) {
  // dir ends in '/', so the shortest path with a parent is like "/a/"; the root gets no links.
  if (dir.size() < 3) return;
  // The search starts before the closing slash: "/var/log/" gives "/var", while "/var/" gives an
  // empty parent and so only the root link.
  const std::string parent = dir.substr(0, dir.rfind('/', dir.size() - 2));
  // The root first (for a directory right under it, the only link).
  out_printf("<a href='?file=%%2f%s'>/</a>\n", suffix.c_str());
  if (!parent.empty())
    out_printf("<a href='?file=%s%%2f%s'>%s/</a>\n", encode_url_path(parent).c_str(), suffix.c_str(),
             html(parent).c_str());
}

std::string link_target(const std::string& path) {
  // readlink adds no terminating zero, so the string is built from the returned length. A failed
  // call gives an empty target.
  std::vector<char> buf(10239);
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

void row(const browser_options& o, const std::string& dir, const dir_entry& e, const std::string& suffix) {
  // Left out are entries without a readable status and, in image mode, empty files. The total
  // printed by browse() still counts them.
  if (e.time < 0 || (o.images && e.size == 0)) return;
  const std::string entry_path = dir + e.name;
  const std::string enc = encode_url_path(entry_path);
  const std::string time = format_file_time(e.time);
  const std::string name = html(e.name);
  const char* sfx = suffix.c_str();
  const bool is_dir = e.flags & ENTRY_DIRECTORY;
  const std::string target = (e.flags & ENTRY_LINK) ? link_target(entry_path) : std::string();
  if (is_dir) {
    if (o.images) return;
    // The blanks fill the place of the download link and the size column, so directory names line
    // up with file names. "%%2f" prints an encoded slash that closes the path.
    out_printf("%s             <a href='?file=%s%%2f%s'>%s/</a>", time.c_str(), enc.c_str(), sfx, name.c_str());
    if (e.flags & ENTRY_LINK) {
      // Only an absolute target becomes a link of its own; a relative one is shown as text, since
      // it would have to be resolved against dir first.
      if (!target.empty() && target[0] == '/')
        out_printf(" -&gt; <a href='?file=%s%%2f%s'>%s/</a></a>", encode_url_path(target).c_str(), sfx,
                   html(target).c_str());
      else
        out_printf(" -&gt; %s/</a>", html(target).c_str());
    }
    out_text("\n");
    return;
  }
  if (!o.images) {
    out_printf("%s <a title='Download' href='?file=%s&dl=1%s'>D</a> %9ld <a href='?file=%s%s'>%s</a>", time.c_str(),
               enc.c_str(), sfx, static_cast<long>(e.size), enc.c_str(), sfx, name.c_str());
    if (e.flags & ENTRY_LINK) out_printf(" -&gt; %s", html(target).c_str());
    out_text("\n");
    return;
  }
  out_text("<span style='float:left'><div style='text-align:center;font-family:arial;font-size:12px'>");
  out_printf("<a href='?file=%s%s'>", enc.c_str(), sfx);
  // The picture's source is the same address without "dl", so the browser fetches the file through
  // send_file as an image instead of a download.
  out_printf("<img src='?file=%s%s' title='%s - %s' style='max-height:%dpx' />", enc.c_str(), sfx, name.c_str(),
             time.c_str(), o.image_height);
  out_text("</a>");
  out_printf("<br><a title='Download' href='?file=%s&dl=1%s'>%s</a><br><i>%s</i><br>&nbsp;</div></span>",
             enc.c_str(), sfx, name.c_str(), time.c_str());
  out_text(" <span style='float:left'>&nbsp;&nbsp;</span>\n");
}

}  // namespace

void browse(const browser_options& o) {
  std::string dir = o.path;
  // Entry paths are built as dir + name, and parent_links counts on the closing slash. An empty
  // path becomes the root.
  if (dir.empty() || dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  // The directory is opened before any output, so a failure can still be answered with 404.
  if (!d) {
    write_header_set(HS_404, nullptr, o.utf8);
    out_printf("Directory '%s' not found!\r\n", html(dir).c_str());
    return;
  }
  const std::optional<std::string>& sid = web.req.sid;
  // The suffix holds fixed texts and the sid (letters, digits, '@' and '_' only).
  const std::string suffix = link_suffix(o, sid ? &*sid : nullptr);
  out_text("HTTP/1.1 200 OK\r\nServer: QovD\r\n");
  out_text(o.utf8 ? "Content-Type: text/html; charset=utf-8\r\n\r\n" : "Content-Type: text/html\r\n\r\n");
  out_printf("<html><title>%s</title><head></head>", html(o.title).c_str());
  out_text("<body><form method='GET'>");
  // Submitting a GET form replaces the whole query, so the sid, the directory and the filter
  // travel as hidden fields or would be lost with the first change of an option.
  if (sid) out_printf("<input type='hidden' name='sid' value='%s' />", html(*sid).c_str());
  out_printf("<input type='hidden' name='file' value='%s' />", html(dir).c_str());
  if (!o.efilter.empty()) out_printf("<input type='hidden' name='efilter' value='%s' />", html(o.efilter).c_str());
  // In list mode a <pre> is opened either by option_bar or below and closed at the end of the
  // page. In image mode the one from option_bar is closed after the total, and with hide none is
  // opened.
  if (!o.hide) {
    option_bar(o);
    parent_links(dir, suffix);
  } else if (!o.images) {
    out_text("<pre>");
  }
  std::vector<dir_entry> list;
  int count = 0;
  while (dirent* m = readdir(d)) {
    const std::string name = m->d_name;
    if (name == "." || name == "..") continue;
    // The length test comes first because the subtraction would wrap for a shorter name. The
    // comparison heeds case and covers directories too: with ".log" a folder "old" is not listed.
    if (!o.efilter.empty() &&
        (name.size() < o.efilter.size() || name.compare(name.size() - o.efilter.size(), std::string::npos, o.efilter)))
      continue;
    add_dir_entry(list, dir, name, o.sort);
    count++;
  }
  closedir(d);
  if (!o.hide) {
    out_printf("<a href='?file=%s%s'>%s</a> (total %d)\n\n", encode_url_path(dir).c_str(), suffix.c_str(),
               html(dir).c_str(), count);
    if (o.images) out_text("</pre>");
  }
  // Rows can be written only now, since the last member read may belong at the top.
  for (const dir_entry& e : list) row(o, dir, e, suffix);
  out_text("</form>");
  if (!o.images) out_text("</pre>");
  out_text("</body></html>");
}
