#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 with the headers that give a page shared
memory (cross-origin isolation). Port 0 picks a free one; the port taken is
printed on the first line.

  python3 web/serve.py FOLDER PORT
"""
import functools
import http.server
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


IsolatedHandler.extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                                  ".wasm": "application/wasm", ".js": "text/javascript"}


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(IsolatedHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
