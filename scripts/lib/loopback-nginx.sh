# Sourced by the demo and the benchmarks: serves a folder with nginx on
# 127.0.0.1 at a free port.
#
#   start_loopback_nginx ROOT WORK   sets NGINX_PORT and NGINX_PID once nginx answers
#   stop_loopback_nginx              stops it (safe to call twice, for a trap)

start_loopback_nginx() {
  local root=$1 work=$2
  local nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$work/temp"
  # A random port; nginx gives up at once when it is taken, and another is tried.
  for _ in $(seq 20); do
    NGINX_PORT=$((20000 + RANDOM % 40000))
    cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx.pid;
$( [[ $(id -u) -eq 0 ]] && echo "user root;" )
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  server { listen 127.0.0.1:$NGINX_PORT; root $root; }
}
CONF
    "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
    NGINX_PID=$!
    for _ in $(seq 100); do
      kill -0 "$NGINX_PID" 2>/dev/null || break
      curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && return 0
      sleep 0.05
    done
    stop_loopback_nginx
  done
  echo "nginx did not start:" >&2
  cat "$work/error.log" >&2
  return 1
}

stop_loopback_nginx() {
  if [[ -n ${NGINX_PID:-} ]]; then
    kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  fi
  NGINX_PID=
  return 0
}
