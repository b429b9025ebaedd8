#!/usr/bin/env bash
# Starts or stops the nginx that the tests and the download benchmark fetch from: a
# private instance on a free 127.0.0.1 port, run as the current user, with its
# configuration, pid file, logs and temporary folders inside the given state folder.
#
#   tools/nginx-test.sh start STATE_DIR   serves STATE_DIR/www; writes STATE_DIR/port
#   tools/nginx-test.sh stop STATE_DIR    stops it and removes STATE_DIR/port
#
# The Windows tests find the instance through STATE_DIR/port (the build passes them
# the folder) and skip when it is missing.
set -euo pipefail

action=${1:-}
state=${2:-}
if [ -z "$action" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

stop_nginx() {
  if [ -f "$state/nginx.pid" ]; then
    local pid
    pid=$(cat "$state/nginx.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill -QUIT "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -TERM "$pid" 2>/dev/null || true
    fi
    rm -f "$state/nginx.pid"
  fi
  rm -f "$state/port"
}

write_config() {
  local port=$1
  # As root the workers would otherwise switch to "nobody", who may not read the
  # build folder; as any other user nginx refuses the directive.
  local user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
  cat >"$state/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 2;
pid $state/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  default_type application/octet-stream;
  types { application/json json; }
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    root $state/www;
    location / { }
    # The same files at a slow pace per connection, so a screenshot or a test can
    # catch a download in the middle.
    location /slow/ { alias $state/www/; limit_rate 96k; }
  }
}
CONF
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case $action in
  start)
    if [ ! -x "$nginx_bin" ]; then
      echo "nginx-test: nginx is not installed; the tests that need it will skip" >&2
      exit 0
    fi
    mkdir -p "$state"
    state=$(cd "$state" && pwd)
    stop_nginx
    mkdir -p "$state/www" "$state/logs" "$state/temp"
    # Another program may take the port between the probe and nginx's bind: retry.
    for _ in 1 2 3 4 5; do
      port=$(free_port)
      write_config "$port"
      if "$nginx_bin" -p "$state" -c "$state/nginx.conf" -e "$state/logs/error.log" 2>>"$state/logs/start.log"; then
        for _ in $(seq 50); do
          if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
            echo "$port" >"$state/port"
            echo "nginx-test: serving $state/www on http://127.0.0.1:$port/"
            exit 0
          fi
          sleep 0.1
        done
        stop_nginx
      fi
    done
    echo "nginx-test: nginx did not start (see $state/logs)" >&2
    exit 1
    ;;
  stop)
    [ -d "$state" ] && state=$(cd "$state" && pwd) && stop_nginx
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
