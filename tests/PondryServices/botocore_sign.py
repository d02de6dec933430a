#!/usr/bin/env python3
"""Signs requests with botocore's S3 signers, for cross-checking ours.

Reads a JSON list of requests on standard input and writes a JSON list of results: the
Authorization header for {"kind": "header"}, the presigned URL for {"kind": "presign"}.
Exits with 3 when botocore is not installed.
"""
import json
import sys

try:
    from botocore.auth import S3SigV4Auth, S3SigV4QueryAuth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials
except ImportError:
    sys.exit(3)

out = []
for r in json.load(sys.stdin):
    creds = Credentials(r["accessKey"], r["secretKey"])
    request = AWSRequest(method=r["method"], url=r["url"], headers=r.get("headers", {}))
    request.context["timestamp"] = r["timestamp"]
    if r["kind"] == "header":
        auth = S3SigV4Auth(creds, "s3", r["region"])
        request.headers["X-Amz-Date"] = r["timestamp"]
        request.headers["X-Amz-Content-SHA256"] = r["payloadHash"]
        canonical = auth.canonical_request(request)
        signature = auth.signature(auth.string_to_sign(request, canonical), request)
        auth._inject_signature_to_request(request, signature)
        out.append(request.headers["Authorization"])
    else:
        auth = S3SigV4QueryAuth(creds, "s3", r["region"], expires=r["expires"])
        auth._modify_request_before_signing(request)
        canonical = auth.canonical_request(request)
        signature = auth.signature(auth.string_to_sign(request, canonical), request)
        auth._inject_signature_to_request(request, signature)
        out.append(request.url)
json.dump(out, sys.stdout)
