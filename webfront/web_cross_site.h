// Refusal of requests that change state unless they come from a page of this
// host: the browser's Origin (or, without it, its Referer) must name the host
// the request was sent to.
#pragma once

// Whether the request would change state: every POST; the GET pages of the
// daemon that act (31 with "fw", 53 with "dbase", 70, 100 to 105); an Alpha2
// command; a maintenance action. The page is the one read once
// (refuse_malformed_page_number).
bool changes_state();
// Whether the Origin, or without one the Referer, names the Host of the
// request, port included; false when neither is sent.
bool same_site_request();
// A request that changes state and does not come from this host's pages is
// answered 403 here (one warning in the system log); true when it was.
bool refuse_cross_site_request();
