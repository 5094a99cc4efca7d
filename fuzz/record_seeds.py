#!/usr/bin/env python3
"""Records seed inputs from a running demo server: the API replies of every method the
application calls (and error replies), the sign-in redirect addresses of a real sign-in, and
the requests the demo server parses (query strings, form bodies, Range headers).

Usage: record_seeds.py <demo server base URL> <corpus folder>
Writes <corpus>/<target>/<name> files; scripts/fuzz.sh --seeds merges them into the corpus.
"""
import hashlib
import http.cookiejar
import json
import os
import sys
import urllib.parse
import urllib.request

base, corpus = sys.argv[1].rstrip('/'), sys.argv[2]
# The redirect as the application's configuration expects it from the real network.
REAL_OAUTH = 'https://oauth.vk.com'


def save(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


cookies = http.cookiejar.CookieJar()
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(cookies), NoRedirect)


def fetch(url, data=None, headers=None):
    req = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with opener.open(req) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


# --- A real sign-in: authorize, log in, allow (and deny), keeping every redirect. -----------
authorize = ('/authorize?client_id=3682744&scope=offline,audio,friends,nohttps,status,activity'
             '&redirect_uri=blank.html&display=mobile&response_type=token&state=5f1c2a9e0b7d4c3f')
query = authorize.split('?', 1)[1]
save('demo_request', 'authorize_query', b'\x00' + query.encode())
fetch(base + authorize)
form = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
login = urllib.parse.urlencode({**form, 'email': 'demo@tunebox.local', 'pass': 'demo'})
save('demo_request', 'login_form', b'\x01' + login.encode())
fetch(base + '/login', login.encode())
redirects = []
for action in ('allow', 'deny'):
    body = urllib.parse.urlencode({**form, 'action': action})
    save('demo_request', 'grant_form_' + action, b'\x01' + body.encode())
    status, headers, _ = fetch(base + '/grant', body.encode())
    redirects.append((action, headers['Location']))
session = None
for action, location in redirects:
    save('signin', 'redirect_demo_' + action, location)
    save('signin', 'redirect_' + action, location.replace(base, REAL_OAUTH))
    if action == 'allow':
        fragment = urllib.parse.parse_qs(location.split('#', 1)[1])
        session = {k: v[0] for k, v in fragment.items()}
# A redirect of a client that the network does not know.
status, headers, _ = fetch(base + authorize.replace('3682744', '1'))
save('signin', 'redirect_error', headers['Location'].replace(base, REAL_OAUTH))

# --- The API replies, from signed calls as the application sends them. ---------------------
token, secret = session['access_token'], session['secret']


def call(method, params, sign=True, name=None):
    pairs = list(params) + [('access_token', token)]
    text = '/method/%s?' % method + '&'.join('%s=%s' % (k, v) for k, v in pairs)
    query = urllib.parse.urlencode(pairs, safe='', quote_via=urllib.parse.quote)
    if sign:
        query += '&sig=' + hashlib.md5((text + secret).encode()).hexdigest()
    save('demo_request', 'query_' + (name or method), b'\x00' + query.encode())
    status, _, body = fetch(base + '/method/%s?%s' % (method, query))
    save('api_replies', name or method, body)
    return body


uid = session['user_id']
call('execute.firstRequest', [('uid', uid)])
own = json.loads(call('audio.get', [('uid', uid), ('count', 20), ('offset', 0)]))['response']
call('audio.getRecommendations', [('uid', uid), ('count', 20), ('offset', 0)])
first = own[0]
word = urllib.parse.quote(first['artist'].split()[0])
call('audio.search', [('q', word), ('count', 20), ('offset', 0)])
call('audio.search', [('q', 'zzzzqqqq'), ('count', 20), ('offset', 0)], name='audio.search.none')
key = '%s_%s' % (first['owner_id'], first['aid'])
by_id = json.loads(call('audio.getById', [('audios', key)]))
call('audio.setBroadcast', [('enabled', 1)])
call('status.set', [('audio', key)])
call('audio.get', [('uid', uid), ('count', 20)], sign=False, name='error.signature')
call('audio.get', [('count', 20)], name='error.parameter')
token = 'not-a-token'
call('audio.get', [('uid', uid), ('count', 20)], name='error.session')

# --- Range headers as players and the download queue send them. ----------------------------
stream = by_id['response'][0]['url']
for i, value in enumerate(['bytes=0-', 'bytes=0-1023', 'bytes=4096-', 'bytes=-500',
                           'bytes=100-50', 'bytes=0-0,5-9']):
    # The first byte: a Range header (2) for a body of 4 MB (+ 3 * 3), 1000 bytes (+ 3 * 2)...
    mode = bytes([2 + 3 * (3, 2, 4, 1)[i % 4]])
    save('demo_request', 'range_%d' % i, mode + value.encode())
    fetch(stream, headers={'Range': value})
print('recorded from', base)
