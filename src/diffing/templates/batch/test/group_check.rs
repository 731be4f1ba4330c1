                                        if let Some(slot) = slots[{{zelvane:slot}}] {
{{zelvane:flag_chain}}                                            if item_ok {
                                                passed += 1;
                                            } else {
                                                failed += 1;
                                                mismatches.push(json_object(&[("fn", json_string({{zelvane:function}})), ("index", json_string({{zelvane:index}})), ("group", {{zelvane:group}}.to_string()), ("item", json_string({{zelvane:item}})), ("other_args", json_string({{zelvane:others}})), ("expected", json_string({{zelvane:expected}})), ("actual", json_string(&format!("{:?}", &actual_vec[slot])))]));
                                            }
                                        }
