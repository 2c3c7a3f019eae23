"""The peer side of the relying-party interoperation tests, with python-fido2.

  fido2_rp.py server   reads {rp_id, origin, challenge, user_verification, registration, assertions} (hex
                       members) and has fido2's Fido2Server verify the registration and each assertion; prints
                       {"registered": bool, "error": text, "assertions": [bool or error text, ...]}
  fido2_rp.py client   reads {rp_id, origin, challenge} and prints registrations and assertions made here:
                       [{name, credential_id, clientDataJSON, attestationObject, assertion: {clientDataJSON,
                       authenticatorData, signature}}] (hex)
"""

import datetime
import hashlib
import json
import os
import subprocess
import sys
import tempfile

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa
from cryptography.x509.oid import NameOID
from fido2.client import ClientData
from fido2.cose import ES256, RS256, EdDSA
from fido2.ctap2 import AttestationObject, AttestedCredentialData, AuthenticatorData
from fido2.server import Fido2Server
from fido2.utils import websafe_decode, websafe_encode
from fido2.webauthn import PublicKeyCredentialRpEntity


def server(request):
    rp = PublicKeyCredentialRpEntity(request["rp_id"], "Example")
    fido = Fido2Server(rp, verify_origin=lambda origin: origin == request["origin"])
    state = {"challenge": request["challenge"], "user_verification": request["user_verification"]}
    reg = request["registration"]
    out = {"registered": False, "error": "", "assertions": []}
    try:
        auth_data = fido.register_complete(state, ClientData(bytes.fromhex(reg["clientDataJSON"])),
                                           AttestationObject(bytes.fromhex(reg["attestationObject"])))
        out["registered"] = True
    except Exception as e:  # noqa: BLE001 - the text goes back to the test
        out["error"] = str(e)
        return out
    credentials = [auth_data.credential_data]
    for assertion in request["assertions"]:
        try:
            fido.authenticate_complete(state, credentials, bytes.fromhex(assertion["credential_id"]),
                                       ClientData(bytes.fromhex(assertion["clientDataJSON"])),
                                       AuthenticatorData(bytes.fromhex(assertion["authenticatorData"])),
                                       bytes.fromhex(assertion["signature"]))
            out["assertions"].append(True)
        except Exception as e:  # noqa: BLE001
            out["assertions"].append(str(e))
    return out


def attestation_certificate(key):
    """A self-signed attestation certificate in the shape packed attestation asks for."""
    name = x509.Name([
        x509.NameAttribute(NameOID.COUNTRY_NAME, "AA"),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Interop"),
        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Authenticator Attestation"),
        x509.NameAttribute(NameOID.COMMON_NAME, "fido2 peer"),
    ])
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))


def case(name, attested, credential_id, client_data, obj, challenge, origin, assertion_data, sign):
    """One registration and an assertion signed for it, in hex, as the test reads them."""
    get_data = ClientData.build(type="webauthn.get", challenge=challenge, origin=origin)
    return {
        "name": name,
        "attested": attested,
        "credential_id": credential_id.hex(),
        "clientDataJSON": bytes(client_data).hex(),
        "attestationObject": bytes(obj).hex(),
        "assertion": {
            "clientDataJSON": bytes(get_data).hex(),
            "authenticatorData": bytes(assertion_data).hex(),
            "signature": sign(assertion_data + get_data.hash).hex(),
        },
    }


def client(request):
    rp_id_hash = hashlib.sha256(request["rp_id"].encode()).digest()
    challenge = request["challenge"]
    origin = request["origin"]
    attestation_key = ec.generate_private_key(ec.SECP256R1())
    cert = attestation_certificate(attestation_key).public_bytes(serialization.Encoding.DER)

    p256 = ec.generate_private_key(ec.SECP256R1())
    ed = ed25519.Ed25519PrivateKey.generate()
    rs = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    keys = [
        ("ES256", ES256.from_cryptography_key(p256.public_key()), lambda d: p256.sign(d, ec.ECDSA(hashes.SHA256()))),
        ("EdDSA", EdDSA.from_cryptography_key(ed.public_key()), ed.sign),
        ("RS256", RS256.from_cryptography_key(rs.public_key()),
         lambda d: rs.sign(d, padding.PKCS1v15(), hashes.SHA256())),
    ]
    out = []
    for name, cose_key, sign in keys:
        credential_id = os.urandom(32)
        credential = AttestedCredentialData.create(os.urandom(16), credential_id, cose_key)
        # fido2 writes client data with json.dumps: blanks after colons and commas, as some browsers do.
        client_data = ClientData.build(type="webauthn.create", challenge=challenge, origin=origin,
                                       crossOrigin=False)
        auth_data = AuthenticatorData.create(rp_id_hash, 0x45, 0, credential)
        for fmt in ("none", "packed"):
            if fmt == "packed":
                sig = attestation_key.sign(auth_data + client_data.hash, ec.ECDSA(hashes.SHA256()))
                statement = {"alg": -7, "sig": sig, "x5c": [cert]}
            else:
                statement = {}
            # Browsers hand relying parties the text-keyed form.
            obj = AttestationObject.create(fmt, auth_data, statement).with_string_keys()
            assertion_data = AuthenticatorData.create(rp_id_hash, 0x05, 1)
            out.append(case(name + " " + fmt, fmt != "none", credential_id, client_data, obj, challenge, origin,
                            assertion_data, sign))
    out.extend(variants(rp_id_hash, challenge, origin, attestation_key, cert))
    return out


def openssl_certificates(folder):
    """An attestation key and certificates for it made by the openssl command, in the forms it writes: signed by an
    Ed25519, an RSA-PSS and a P-384 authority, version 1, expired, and valid past 2049 (GeneralizedTime)."""
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    subject = "/C=AA/O=Interop/OU=Authenticator Attestation/CN=openssl peer"
    run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "leaf.key")
    run("req", "-new", "-key", "leaf.key", "-subj", subject, "-out", "leaf.csr")
    authorities = {"Ed25519": ["-algorithm", "ED25519"], "RSA-PSS": ["-algorithm", "RSA"],
                   "P-384": ["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"]}
    made = []
    for name, args in authorities.items():
        run("genpkey", *args, "-out", name + ".key")
        run("req", "-x509", "-new", "-key", name + ".key", "-subj", "/CN=" + name, "-days", "30", "-out", name + ".crt")
        signing = {"RSA-PSS": ["-sigopt", "rsa_padding_mode:pss", "-sha256"], "P-384": ["-sha384"]}.get(name, [])
        run("x509", "-req", "-in", "leaf.csr", "-CA", name + ".crt", "-CAkey", name + ".key", "-CAcreateserial",
            "-days", "30", *signing, "-outform", "DER", "-out", name + ".der")
        made.append("signed by " + name)
    run("x509", "-req", "-in", "leaf.csr", "-signkey", "leaf.key", "-days", "30", "-outform", "DER", "-out",
        "version 1.der")
    run("x509", "-req", "-in", "leaf.csr", "-signkey", "leaf.key", "-days", "-1", "-outform", "DER", "-out",
        "expired.der")
    run("req", "-x509", "-new", "-key", "leaf.key", "-subj", subject, "-days", "12000", "-addext",
        "basicConstraints=critical,CA:FALSE", "-outform", "DER", "-out", "past 2049.der")
    made += ["version 1", "expired", "past 2049"]
    with open(os.path.join(folder, "leaf.key"), "rb") as f:
        key = serialization.load_pem_private_key(f.read(), None)
    files = [name.removeprefix("signed by ") for name in made]
    certs = []
    for name, file in zip(made, files):
        with open(os.path.join(folder, file + ".der"), "rb") as f:
            certs.append(("openssl certificate " + name, f.read()))
    return key, certs


def variants(rp_id_hash, challenge, origin, attestation_key, cert):
    """Registrations real authenticators make beyond the plain ones: extension outputs after the key (and in the
    assertion), the backup flags, a credential id of 1023 bytes, fido-u2f, an x5c chain, an RSA attestation key."""
    p256 = ec.generate_private_key(ec.SECP256R1())
    cose_key = ES256.from_cryptography_key(p256.public_key())
    rsa_attestation = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    rsa_cert = attestation_certificate(rsa_attestation).public_bytes(serialization.Encoding.DER)
    cases = [
        # name, credential id, flags, extensions, assertion flags, assertion extensions, format
        ("extensions", os.urandom(16), 0xC5, {"credProtect": 2, "hmac-secret": True}, 0x85, {"hmac-secret": b"\x01" * 32},
         "packed"),
        ("backup flags", os.urandom(16), 0x5D, None, 0x1D, None, "none"),
        ("1023-byte credential id", os.urandom(1023), 0x45, None, 0x05, None, "none"),
        ("fido-u2f", os.urandom(64), 0x41, None, 0x01, None, "fido-u2f"),
        ("x5c chain", os.urandom(16), 0x45, None, 0x05, None, "packed chain"),
        ("RSA attestation key", os.urandom(16), 0x45, None, 0x05, None, "packed rsa"),
    ]
    with tempfile.TemporaryDirectory() as folder:
        openssl_key, openssl_certs = openssl_certificates(folder)
    cases += [(name, os.urandom(16), 0x45, None, 0x05, None, "packed openssl") for name, _ in openssl_certs]
    openssl_certs = dict(openssl_certs)
    out = []
    for name, credential_id, flags, extensions, get_flags, get_extensions, fmt in cases:
        credential = AttestedCredentialData.create(os.urandom(16) if fmt != "fido-u2f" else b"\0" * 16,
                                                   credential_id, cose_key)
        client_data = ClientData.build(type="webauthn.create", challenge=challenge, origin=origin)
        auth_data = AuthenticatorData.create(rp_id_hash, flags, 0, credential, extensions)
        if fmt == "fido-u2f":
            point = p256.public_key().public_bytes(serialization.Encoding.X962,
                                                   serialization.PublicFormat.UncompressedPoint)
            signed = b"\0" + rp_id_hash + client_data.hash + credential_id + point
            statement = {"sig": attestation_key.sign(signed, ec.ECDSA(hashes.SHA256())), "x5c": [cert]}
        elif fmt == "packed rsa":
            sig = rsa_attestation.sign(auth_data + client_data.hash, padding.PKCS1v15(), hashes.SHA256())
            statement = {"alg": -257, "sig": sig, "x5c": [rsa_cert]}
        elif fmt == "packed openssl":
            sig = openssl_key.sign(auth_data + client_data.hash, ec.ECDSA(hashes.SHA256()))
            statement = {"alg": -7, "sig": sig, "x5c": [openssl_certs[name]]}
        elif fmt.startswith("packed"):
            sig = attestation_key.sign(auth_data + client_data.hash, ec.ECDSA(hashes.SHA256()))
            statement = {"alg": -7, "sig": sig, "x5c": [cert, rsa_cert] if fmt == "packed chain" else [cert]}
        else:
            statement = {}
        obj = AttestationObject.create(fmt.split(" ")[0], auth_data, statement).with_string_keys()
        assertion_data = AuthenticatorData.create(rp_id_hash, get_flags, 1, extensions=get_extensions)
        out.append(case(name, fmt != "none", credential_id, client_data, obj, challenge, origin, assertion_data,
                        lambda d: p256.sign(d, ec.ECDSA(hashes.SHA256()))))
    return out


def main():
    request = json.load(sys.stdin)
    mode = sys.argv[1]
    result = server(request) if mode == "server" else client(request)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
