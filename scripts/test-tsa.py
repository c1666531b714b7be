"""A time-stamp authority on this machine for the signing checks: answers each RFC 3161
request over HTTP with `openssl ts -reply`. Prints the port it listens on, then serves
until it is stopped.

    python3 scripts/test-tsa.py FOLDER    FOLDER holds tsa.cnf, tsakey.pem and tsacert.pem
"""
import http.server
import subprocess
import sys
import tempfile

folder = sys.argv[1]


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            with open(f"{work}/query", "wb") as file:
                file.write(query)
            answered = subprocess.run(
                ["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", f"{work}/query",
                 "-inkey", "tsakey.pem", "-signer", "tsacert.pem", "-out", f"{work}/reply"],
                cwd=folder, capture_output=True).returncode == 0
            reply = open(f"{work}/reply", "rb").read() if answered else b""
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
