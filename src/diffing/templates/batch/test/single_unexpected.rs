                                failed += 1;
                                mismatches.push(json_object(&[{{zelvane:head}}, ("actual", json_string({{zelvane:actual}}))]));
