// server.mjs -- OPC UA servers for the tests, on another stack than the
// sensor's, each shaped like a kind of PLC the sensor reads:
//
//   s7-1500  the SIMATIC namespace at index 3, data block members by string id
//   s7-1200  a server interface of its own: numeric (and GUID, opaque) ids,
//            no SIMATIC namespace
//   limits   MaxNodesPerRead 3 in the server's operation limits
//   silent   takes TCP connections and never answers (no OPC UA at all)
//
// node server.mjs SHAPE --address A --port P [options]; it prints one line
// "listening on A:P" when it takes connections, and ends on SIGTERM, SIGINT
// or when its standard input closes. Options:
//   --cert-out FILE      write the server's certificate (DER) there
//   --pki DIR            its certificate store (default: a temporary folder)
//   --modes LIST         security modes offered: None,Sign,SignAndEncrypt (default all)
//   --policies LIST      security policies besides None: Basic256Sha256 (default),
//                        Aes128_Sha256_RsaOaep, Aes256_Sha256_RsaPss
//   --no-anonymous       refuse anonymous sessions
//   --user NAME:PASSWORD a user (repeatable; the password is what follows the first colon)
//   --operator NAME      the one user who may read "Oven"."Setpoint"
//   --trust DIR          trust only the client certificates in DIR (default: any)
//   --drop-after K       drop the connection on the Read request after the K-th
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const usage = "usage: node server.mjs s7-1500|s7-1200|limits|silent --address A --port P [options]";

function fail(message) {
  process.stderr.write(`server.mjs: ${message}\n${usage}\n`);
  process.exit(2);
}

function parseArguments(argv) {
  const options = { shape: argv[0], users: [], modes: ["None", "Sign", "SignAndEncrypt"], policies: ["Basic256Sha256"] };
  if (!["s7-1500", "s7-1200", "limits", "silent"].includes(options.shape)) fail(`unknown shape '${argv[0] ?? ""}'`);
  for (let i = 1; i < argv.length; ++i) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${flag} needs a value`);
      return argv[++i];
    };
    switch (flag) {
      case "--address": options.address = value(); break;
      case "--port": options.port = Number(value()); break;
      case "--cert-out": options.certOut = value(); break;
      case "--pki": options.pki = value(); break;
      case "--modes": options.modes = value().split(","); break;
      case "--policies": options.policies = value().split(","); break;
      case "--no-anonymous": options.noAnonymous = true; break;
      case "--user": {
        const text = value();
        const colon = text.indexOf(":");
        if (colon <= 0) fail(`--user wants NAME:PASSWORD, not '${text}'`);
        options.users.push({ name: text.slice(0, colon), password: text.slice(colon + 1) });
        break;
      }
      case "--operator": options.operator = value(); break;
      case "--trust": options.trust = value(); break;
      case "--drop-after": options.dropAfter = Number(value()); break;
      default: fail(`unknown option '${flag}'`);
    }
  }
  if (!options.address) fail("--address is required");
  if (!Number.isInteger(options.port) || options.port <= 0 || options.port > 65535) fail("--port wants 1..65535");
  if (options.dropAfter !== undefined && !(Number.isInteger(options.dropAfter) && options.dropAfter >= 0))
    fail("--drop-after wants a count");
  for (const mode of options.modes)
    if (!["None", "Sign", "SignAndEncrypt"].includes(mode)) fail(`unknown security mode '${mode}'`);
  for (const policy of options.policies)
    if (!["Basic256Sha256", "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"].includes(policy))
      fail(`unknown security policy '${policy}'`);
  return options;
}

const options = parseArguments(process.argv.slice(2));
const stops = [];
let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  for (const step of stops.reverse()) {
    try {
      await step();
    } catch {
      // ending anyway
    }
  }
  process.exit(0);
}
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
process.stdin.on("end", stop);
process.stdin.on("error", stop);
process.stdin.resume();

function announce() {
  process.stdout.write(`listening on ${options.address}:${options.port}\n`);
}

if (options.shape === "silent") {
  // Takes every connection and reads what comes, answering nothing.
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on("data", () => {});
    socket.on("error", () => {});
    socket.on("close", () => sockets.delete(socket));
  });
  server.on("error", (error) => fail(`cannot listen on ${options.address}:${options.port}: ${error.message}`));
  server.listen({ host: options.address, port: options.port }, announce);
  stops.push(() => {
    for (const socket of sockets) socket.destroy();
    server.close();
  });
} else {
  await serveOpcUa();
}

async function serveOpcUa() {
  const { OPCUAServer, RegisterServerMethod } = await import("node-opcua-server");
  const { SecurityPolicy, MessageSecurityMode } = await import("node-opcua-secure-channel");
  const { OPCUACertificateManager } = await import("node-opcua-certificate-manager");
  const { DataType, VariantArrayType } = await import("node-opcua-variant");
  const { StatusCodes } = await import("node-opcua-status-code");
  const { AccessLevelFlag } = await import("node-opcua-data-model");
  const { WellKnownRoles, makeRoles } = await import("node-opcua-address-space");
  const { PermissionType } = await import("node-opcua-types");

  let pki = options.pki;
  if (!pki) {
    pki = fs.mkdtempSync(path.join(os.tmpdir(), "ua-test-server-"));
    stops.unshift(() => fs.rmSync(pki, { recursive: true, force: true }));
  }
  const serverCertificateManager = new OPCUACertificateManager({
    rootFolder: pki,
    automaticallyAcceptUnknownCertificate: options.trust === undefined,
  });
  await serverCertificateManager.initialize();
  if (options.trust !== undefined) {
    for (const name of fs.readdirSync(options.trust)) {
      const certificate = fs.readFileSync(path.join(options.trust, name));
      await serverCertificateManager.trustCertificate(toDer(certificate));
    }
  }

  const modes = options.modes.map((mode) => MessageSecurityMode[mode]);
  const policies = [];
  if (options.modes.includes("None")) policies.push(SecurityPolicy.None);
  if (options.modes.some((mode) => mode !== "None")) policies.push(...options.policies.map((p) => SecurityPolicy[p]));

  const users = new Map(options.users.map((user) => [user.name, user.password]));
  const server = new OPCUAServer({
    host: options.address,
    hostname: options.address,
    port: options.port,
    securityModes: modes,
    securityPolicies: policies,
    allowAnonymous: !options.noAnonymous,
    serverCertificateManager,
    certificateFile: path.join(pki, "own", "certs", "server_certificate.pem"),
    privateKeyFile: path.join(pki, "own", "private", "private_key.pem"),
    serverInfo: { applicationUri: "urn:tolvimark:test:server", productUri: "urn:tolvimark:test:server" },
    buildInfo: {
      productName: `test ${options.shape}`,
      manufacturerName: "tolvimark tests",
      softwareVersion: "2.186.4",
      buildNumber: "1",
    },
    serverCapabilities: options.shape === "limits" ? { operationLimits: { maxNodesPerRead: 3 } } : {},
    userManager: {
      isValidUser: (name, password) => users.has(name) && users.get(name) === password,
      getUserRoles: (name) =>
        makeRoles(name === options.operator ? [WellKnownRoles.AuthenticatedUser, WellKnownRoles.Operator]
                                            : [WellKnownRoles.AuthenticatedUser]),
    },
    // No discovery server to register with.
    registerServerMethod: RegisterServerMethod.HIDDEN,
  });
  await server.initialize();

  const addressSpace = server.engine.addressSpace;
  const objects = addressSpace.rootFolder.objects;
  const tools = { DataType, VariantArrayType, StatusCodes, AccessLevelFlag, WellKnownRoles, PermissionType };
  if (options.shape === "s7-1500") buildS71500(addressSpace, objects, tools);
  if (options.shape === "s7-1200") buildS71200(addressSpace, objects, tools);
  if (options.shape === "limits") buildLimits(addressSpace, objects, tools);

  if (options.dropAfter !== undefined) {
    let reads = 0;
    server.on("request", (request, channel) => {
      if (request.schema.name !== "ReadRequest") return;
      if (++reads > options.dropAfter) channel.abruptlyInterrupt();
    });
  }

  await server.start();
  if (options.certOut) fs.writeFileSync(options.certOut, server.getCertificate());
  stops.push(() => server.shutdown(0));
  announce();
}

// A certificate file's DER bytes, from DER or PEM.
function toDer(bytes) {
  const text = bytes.toString("latin1");
  const match = /-----BEGIN CERTIFICATE-----([^-]+)-----END CERTIFICATE-----/.exec(text);
  return match ? Buffer.from(match[1].replace(/\s+/g, ""), "base64") : bytes;
}

function addVariable(namespace, parent, nodeId, name, dataType, value, extra = {}) {
  return namespace.addVariable({
    componentOf: parent,
    nodeId,
    browseName: name,
    dataType,
    value,
    ...extra,
  });
}

// The standard interface: every member that is accessible from HMI/OPC UA as
// "DataBlock"."member" in the SIMATIC namespace, which is index 3 here (an
// empty namespace of our own takes index 2 before it).
function buildS71500(addressSpace, objects, { DataType, VariantArrayType, StatusCodes, WellKnownRoles, PermissionType }) {
  addressSpace.registerNamespace("urn:tolvimark:test:types");
  const simatic = addressSpace.registerNamespace("http://www.siemens.com/simatic-s7-opcua");
  const ns = simatic.index;
  const blocks = simatic.addFolder(objects, { nodeId: `ns=${ns};s=DataBlocksGlobal`, browseName: "DataBlocksGlobal" });
  const oven = simatic.addObject({ organizedBy: blocks, nodeId: `ns=${ns};s="Oven"`, browseName: "Oven" });
  const id = (member) => `ns=${ns};s="Oven".${member}`;
  const add = (member, dataType, value, extra) => addVariable(simatic, oven, id(member), member.replaceAll('"', ""), dataType, value, extra);
  const scalar = (dataType, value) => ({ dataType, arrayType: VariantArrayType.Scalar, value });

  add('"Temp"', DataType.Float, scalar(DataType.Float, 72.5));
  add('"Levels"', DataType.Int16, { dataType: DataType.Int16, arrayType: VariantArrayType.Array, value: new Int16Array([1, -2, 300, -32768]) },
      { valueRank: 1, arrayDimensions: [4] });
  add('"Count"', DataType.UInt64, scalar(DataType.UInt64, [0xffffffff, 0xffffffff]));
  add('"Name"', DataType.String, scalar(DataType.String, "Ofen 3 – Süd"));
  add('"Done"', DataType.DateTime, scalar(DataType.DateTime, new Date(Date.UTC(2024, 4, 17, 8, 30, 0, 250))));
  add('"On"', DataType.Boolean, scalar(DataType.Boolean, true));
  // Marked accessible but not readable: its read is BadNotReadable.
  add('"Hidden"', DataType.Int32, scalar(DataType.Int32, 7), { accessLevel: "CurrentWrite", userAccessLevel: "CurrentWrite" });
  // A value the PLC itself doubts.
  const probe = add('"Probe"', DataType.Double, scalar(DataType.Double, 3.25));
  probe.setValueFromSource({ dataType: DataType.Double, value: 3.25 }, StatusCodes.UncertainLastUsableValue);
  // Readable by the operator only; anyone else gets BadUserAccessDenied.
  add('"Setpoint"', DataType.Double, scalar(DataType.Double, 180.5), {
    rolePermissions: [
      { roleId: WellKnownRoles.Operator, permissions: PermissionType.Browse | PermissionType.Read | PermissionType.ReadRolePermissions },
      { roleId: WellKnownRoles.AuthenticatedUser, permissions: PermissionType.Browse },
      { roleId: WellKnownRoles.Anonymous, permissions: PermissionType.Browse },
    ],
  });
  // A structure inside the block: "Oven"."Recipe"."Name".
  const recipe = simatic.addObject({ componentOf: oven, nodeId: id('"Recipe"'), browseName: "Recipe" });
  addVariable(simatic, recipe, id('"Recipe"."Name"'), "Name", DataType.String, scalar(DataType.String, "Bread"));
  addVariable(simatic, recipe, id('"Recipe"."Minutes"'), "Minutes", DataType.UInt16, scalar(DataType.UInt16, 45));

  // One member of every other built-in type the sensor maps, in a block of its own.
  const types = simatic.addObject({ organizedBy: blocks, nodeId: `ns=${ns};s="Types"`, browseName: "Types" });
  const typed = (member, dataType, value) =>
    addVariable(simatic, types, `ns=${ns};s="Types"."${member}"`, member, dataType, scalar(dataType, value));
  typed("SByte", DataType.SByte, -128);
  typed("Byte", DataType.Byte, 255);
  typed("Int16", DataType.Int16, -32768);
  typed("UInt16", DataType.UInt16, 65535);
  typed("Int32", DataType.Int32, -2147483648);
  typed("UInt32", DataType.UInt32, 4294967295);
  typed("Int64", DataType.Int64, [0x80000000, 0]);
  typed("Double", DataType.Double, -1.5e300);
  typed("LocalizedText", DataType.LocalizedText, { locale: "de-DE", text: "Heizung an" });
  typed("ByteString", DataType.ByteString, Buffer.from([0x00, 0xab, 0xff]));
  typed("StatusCode", DataType.StatusCode, StatusCodes.BadSensorFailure);
  typed("Guid", DataType.Guid, "72962B91-FA75-4AE6-8D28-B404DC7DAF63");
}

// A server interface of its own, as on a CPU without the standard one:
// numeric ids in a namespace of its own (index 2), a GUID and an opaque id.
function buildS71200(addressSpace, objects, { DataType, VariantArrayType }) {
  const line = addressSpace.registerNamespace("urn:tolvimark:test:line");
  const ns = line.index;
  const folder = line.addFolder(objects, { nodeId: `ns=${ns};i=1000`, browseName: "Line" });
  const add = (id, name, dataType, value) => addVariable(line, folder, `ns=${ns};${id}`, name, dataType, value);
  add("i=1001", "Speed", DataType.Double, { dataType: DataType.Double, value: 1450.25 });
  add("i=1002", "Running", DataType.Boolean, { dataType: DataType.Boolean, value: true });
  add("i=1003", "Counts", DataType.UInt32, { dataType: DataType.UInt32, arrayType: VariantArrayType.Array, value: new Uint32Array([10, 20, 4294967295]) });
  add("i=1004", "Label", DataType.String, { dataType: DataType.String, value: "Line 2" });
  add("i=1005", "Pieces", DataType.Int32, { dataType: DataType.Int32, value: -17 });
  add("g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", "Batch", DataType.UInt16, { dataType: DataType.UInt16, value: 4711 });
  add("b=AAEC", "Mode", DataType.Byte, { dataType: DataType.Byte, value: 3 });
}

// A handful of nodes behind a server that takes at most 3 in one Read.
function buildLimits(addressSpace, objects, { DataType }) {
  const plant = addressSpace.registerNamespace("urn:tolvimark:test:plant");
  const folder = plant.addFolder(objects, { nodeId: `ns=${plant.index};i=100`, browseName: "Plant" });
  for (let n = 1; n <= 7; ++n)
    addVariable(plant, folder, `ns=${plant.index};i=${n}`, `Value${n}`, DataType.Int32, { dataType: DataType.Int32, value: n * 11 });
}
