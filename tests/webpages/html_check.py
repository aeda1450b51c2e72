#!/usr/bin/python3
# Parses an HTML file as a browser does (html5lib, the WHATWG algorithm) and
# prints one line per parse error: "line:column code". Exit status 0 when
# there is none.
#
# html5lib reports every '&' that starts no character reference; the HTML
# standard counts that as an error only before letters or digits and a ';'.
# The ampersands between query fields of a URL ("...&m=51") are no error and
# are not reported.
import re
import sys

import html5lib

QUERY_AMPERSAND = re.compile(r'&[A-Za-z0-9_]+=')

with open(sys.argv[1], 'rb') as f:
    data = f.read()
lines = data.decode('utf-8', 'replace').split('\n')
parser = html5lib.HTMLParser(strict=False)
parser.parse(data, transport_encoding='utf-8')
errors = []
for (line, col), code, _ in parser.errors:
    if code == 'expected-named-entity' and 0 < line <= len(lines):
        text = lines[line - 1]
        at = text.rfind('&', 0, col + 1)
        if at >= 0 and QUERY_AMPERSAND.match(text, at):
            continue
    errors.append(f'{line}:{col} {code}')
for e in errors:
    print(e)
sys.exit(1 if errors else 0)
