
fileprivate func zvAppend(_ path: String, _ text: String) {
    guard let handle = FileHandle(forWritingAtPath: path) else { return }
    handle.seekToEndOfFile()
    handle.write(text.data(using: .utf8)!)
    handle.closeFile()
}

fileprivate func zvField(_ c: ZVJSON) -> (String, [ZVJSON])? {
    guard case .object(let pairs) = c else { return nil }
    var name = ""
    var args: [ZVJSON] = []
    for (k, v) in pairs {
        if k == "fn", case .string(let s) = v { name = s }
        if k == "args", case .array(let a) = v { args = a }
    }
    return (name, args)
}

fileprivate func zvMain() throws {
    let argv = CommandLine.arguments
    let text = (try? String(contentsOfFile: argv[1], encoding: .utf8)) ?? ""
    var parser = ZVParser(text)
    guard case .array(let cases) = try parser.parse() else {
        throw ZVJSONError(description: "the cases are not a JSON array")
    }
    let out = argv[2]
    FileManager.default.createFile(atPath: out, contents: Data())
    if argv.count > 3 {
        let minimum = Double(argv[3]) ?? 100
        var groups: [String: [[ZVJSON]]] = [:]
        for c in cases {
            guard let (name, args) = zvField(c) else { continue }
            groups[name, default: []].append(args)
        }
        var entries: [String] = []
        for name in groups.keys.sorted() {
            let calls = groups[name]!
            let deadline = Date().addingTimeInterval(minimum / 1000)
            var total: UInt64 = 0
            var count: UInt64 = 0
            repeat {
                for args in calls {
                    let start = DispatchTime.now().uptimeNanoseconds
                    _ = zvCase(name, args)
                    total += DispatchTime.now().uptimeNanoseconds - start
                    count += 1
                }
            } while Date() < deadline
            let mean = Double(total) / Double(max(count, 1))
            entries.append(zvQuote(name) + ":{\"ns\":" + String(mean) + ",\"cases\":" + String(calls.count) + "}")
        }
        try ("{" + entries.joined(separator: ",") + "}").write(toFile: out, atomically: false, encoding: .utf8)
        return
    }
    let progress = ProcessInfo.processInfo.environment["ZELVANE_PROGRESS"]
    for (i, c) in cases.enumerated() {
        if let progress = progress, !progress.isEmpty { zvAppend(progress, "\(i)\n") }
        guard let (name, args) = zvField(c) else { continue }
        var line: [(String, ZVJSON)] = [("i", .int(i))]
        switch zvCase(name, args) {
        case .ok(let v): line.append(("ok", v))
        case .thrown(let e):
            let (message, type) = zvErrorFields(e)
            line.append(("error", .string(message)))
            line.append(("error_type", .string(type)))
        case .badInput: line.append(("skip", .bool(true)))
        }
        zvAppend(out, zvText(.object(line)) + "\n")
    }
}

try zvMain()
