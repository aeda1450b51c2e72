// qovweb: the CGI program the controller's web server runs for every request
// to the add-on's page.
#include "webfront/web_entry.h"

int main() { return qovweb_main(); }
